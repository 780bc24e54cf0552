// The driver's Aggregate: the pipeline translated into one SELECT, run, and
// every row handed back as a document of column name to value.
#include "base/gofmt.h"
#include "persistent/internal/driver/postgres/pipeline_translate.h"
#include "persistent/internal/driver/postgres/postgres_driver.h"
#include "sql/rows.h"
#include "velmar/db.h"

namespace norq::persistent::internal::driver::postgres {
namespace {

// A column value as the free value the database client gives for it.
reflect::Dynamic FreeValue(const sql::Value& v) {
  // Copies out whichever alternative the value holds. One that matches none of these types gives
  // an empty Dynamic, so its column still gets a key in the document.
  const auto& s = v.storage();
  if (const auto* i = std::get_if<int64_t>(&s)) return reflect::Dynamic::Of(*i);
  if (const auto* u = std::get_if<uint64_t>(&s)) return reflect::Dynamic::Of(*u);
  if (const auto* d = std::get_if<double>(&s)) return reflect::Dynamic::Of(*d);
  if (const auto* b = std::get_if<bool>(&s)) return reflect::Dynamic::Of(*b);
  if (const auto* t = std::get_if<std::string>(&s)) return reflect::Dynamic::Of(*t);
  if (const auto* bytes = std::get_if<reflect::Bytes>(&s)) return reflect::Dynamic::Of(*bytes);
  if (const auto* tm = std::get_if<base::Time>(&s)) return reflect::Dynamic::Of(*tm);
  return {};
}

}  // namespace

// *out is replaced only once every row has been read without an error; on failure the caller's
// vector keeps what it had.
base::Error driver::Aggregate(const Context& ctx, DBObject row, const std::vector<DBM>& pipeline,
                              std::vector<DBM>* out) {
  std::string table;
  if (base::Error err = validateDBAndTable(row, &table)) return err;
  // Refused here because the translator would turn an empty pipeline into a plain SELECT * over
  // the whole table.
  if (pipeline.empty()) return base::New("empty aggregation pipeline");
  std::string query;
  std::vector<reflect::Dynamic> args;
  if (base::Error err = translateAggregationPipeline(table, pipeline, &query, &args)) {
    return base::Errorf("failed to translate aggregation pipeline: %w", err);
  }
  velmar::DBPtr db = this->db();
  if (!db) return ErrorSessionClosed;
  // The order must stay as the translator left it: each argument fills the ? at the same position
  // in the query.
  velmar::clause::List vars(args.begin(), args.end());
  std::shared_ptr<sql::Rows> rows;
  base::Error err = session(db, ctx)->Raw(query, std::move(vars))->Rows(&rows);
  if (err) return base::Errorf("failed to execute aggregation query: %w", err);
  if (!rows) return base::New("failed to execute aggregation query: no result");
  const std::vector<std::string> columns = rows->Columns();
  std::vector<DBM> result;
  while (rows->Next()) {
    const std::vector<sql::Value>& values = rows->Current();
    DBM doc;
    // Stops at the shorter of the two lists, so neither is read past its end. If two columns share
    // a name, the later value replaces the earlier.
    for (size_t i = 0; i < columns.size() && i < values.size(); ++i) {
      doc[columns[i]] = FreeValue(values[i]);
    }
    result.push_back(std::move(doc));
  }
  // Read before Close, so that an iteration which broke off midway is reported instead of passing
  // for a short result.
  base::Error iter = rows->Err();
  (void)rows->Close();
  if (iter) return base::Errorf("error iterating rows: %w", iter);
  *out = std::move(result);
  return {};
}

}  // namespace norq::persistent::internal::driver::postgres
