// The driver's two read operations that rest only on the query
// translation: Query and Count.
#include "base/gofmt.h"
#include "persistent/internal/driver/postgres/orm_values.h"
#include "persistent/internal/driver/postgres/postgres_driver.h"
#include "persistent/utils/no_rows.h"
#include "reflect/dynamic.h"
#include "velmar/db.h"
#include "velmar/errors.h"

namespace norq::persistent::internal::driver::postgres {

base::Error driver::Query(const Context& ctx, DBObject row, model::AnyPtr result,
                          const DBM& query) {
  std::string table;
  if (base::Error err = validateDBAndTable(row, &table)) return err;
  if (result.IsNil()) return base::New("result must be a pointer");
  velmar::DBPtr db = this->db();
  if (!db) return ErrorSessionClosed;
  velmar::DBPtr stmt;
  if (base::Error err = translateQuery(session(db, ctx)->Table(table), query, row, &stmt)) {
    return err;
  }
  // The caller's value itself is the destination: the handle aliases it
  // without owning it.
  reflect::Dynamic dest(*result.Elem(),
                        std::shared_ptr<void>(std::shared_ptr<void>(), result.Value()));
  if (result.Elem()->kind() == reflect::Kind::kSlice) {
    // No match leaves an empty list, which is a result like any other.
    return stmt->Find(velmar::clause::Value(dest))->Error;
  }
  base::Error err = stmt->First(velmar::clause::Value(dest))->Error;
  if (base::Is(err, velmar::ErrRecordNotFound)) return utils::ErrNoRows;
  return err;
}

base::Error driver::Count(const Context& ctx, DBObject row, const std::vector<DBM>& filters,
                          int64_t* count) {
  *count = 0;
  std::string table;
  if (base::Error err = validateDBAndTable(row, &table)) return err;
  velmar::DBPtr db = this->db();
  if (!db) return ErrorSessionClosed;
  // An outage is reported as itself: only a table that is truly absent
  // from the connection's schema is "collection not found".
  bool exists = false;
  if (base::Error err = session(db, ctx)
                            ->Raw("SELECT EXISTS (SELECT 1 FROM information_schema.tables "
                                  "WHERE table_schema = current_schema() AND table_name = ? "
                                  "AND table_type = 'BASE TABLE')",
                                  {velmar::clause::Value(table)})
                            ->Scan(refTo(exists))
                            ->Error) {
    return err;
  }
  if (!exists) return ErrorCollectionNotFound;
  velmar::DBPtr stmt = session(db, ctx)->Table(table);
  if (filters.size() == 1) {
    DBM q{{"_count", reflect::Dynamic::Of(true)}};
    for (const auto& [key, value] : filters[0]) q[key] = value;
    if (base::Error err = translateQuery(stmt, q, row, &stmt)) return err;
  }
  int64_t n = 0;
  if (base::Error err = stmt->Count(&n)->Error) return err;
  *count = n;
  return {};
}

}  // namespace norq::persistent::internal::driver::postgres
