/*
 * Deletes rows that have outlived a TTL index in PostgreSQL. expireTTLRows first reads the
 * expiring entries of index_metadata into memory, then takes them one at a time: storedName checks
 * both names, a catalog query finds the indexed time column, and a bounded DELETE removes old
 * rows. A failed metadata read ends the run, while a failure at one index is kept and the loop
 * goes on. Stored table names go into the SQL text as they are, so the name check has to come
 * before the DELETE is built.
 */
#include "persistent/internal/driver/postgres/ttl_expiry.h"

#include <memory>
#include <string>
#include <vector>

#include "base/gofmt.h"
#include "persistent/internal/driver/postgres/orm_values.h"
#include "persistent/internal/driver/postgres/query_values.h"
#include "sql/rows.h"

namespace norq::persistent::internal::driver::postgres {
namespace {

struct expiring {
  std::string table;  // quoted, as index_metadata stores it
  std::string index;  // quoted likewise
  int64_t ttl = 0;
};

// The bare name inside a stored quoted name; false when it is not of the
// form the driver writes (a sanitised identifier in double quotes).
bool storedName(const std::string& quoted, std::string* bare) {
  // Two quotes and one character make three; a bare pair of quotes would leave an empty name.
  if (quoted.size() < 3 || quoted.front() != '"' || quoted.back() != '"') return false;
  *bare = quoted.substr(1, quoted.size() - 2);
  std::string requoted;
  return !sanitizeIdentifier(*bare, &requoted) && requoted == quoted;
}

velmar::DBPtr on(const velmar::DBPtr& db, const base::Context& ctx) {
  velmar::Session s;
  s.Context = &ctx;
  return db->Session(s);
}

}  // namespace

base::Error expireTTLRows(const velmar::DBPtr& db, const base::Context& ctx, int batch) {
  bool present = false;
  if (base::Error err = on(db, ctx)
                            ->Raw("SELECT to_regclass('index_metadata') IS NOT NULL")
                            ->Scan(refTo(present))
                            ->Error) {
    return err;
  }
  if (!present) return {};

  // Collected in full before the first DELETE, and the inner block drops its hold on the result
  // set before the handle is used again.
  std::vector<expiring> indexes;
  {
    std::shared_ptr<sql::Rows> rows;
    if (base::Error err = on(db, ctx)
                              ->Raw("SELECT table_name, index_name, COALESCE(ttl_seconds, 0) "
                                    "FROM index_metadata WHERE is_ttl")
                              ->Rows(&rows)) {
      return err;
    }
    while (rows->Next()) {
      expiring e;
      if (base::Error err = rows->Scan(&e.table, &e.index, &e.ttl)) return err;
      indexes.push_back(std::move(e));
    }
    if (base::Error err = rows->Err()) return err;
  }

  base::Error first;
  for (const expiring& e : indexes) {
    std::string table, index;
    if (!storedName(e.table, &table) || !storedName(e.index, &index)) continue;
    // The indexed column, when it still exists and holds a time; MongoDB
    // likewise never expires a document whose field is not a date.
    std::string column;
    // Only the leading index column counts (indkey[0]). An expression there has attribute number
    // 0, joins no attribute, and so leaves column empty.
    std::shared_ptr<sql::Rows> rows;
    base::Error err =
        on(db, ctx)
            ->Raw(
                "SELECT a.attname FROM pg_index i "
                "JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = i.indkey[0] "
                "WHERE i.indexrelid = to_regclass(?) AND i.indrelid = to_regclass(?) "
                "AND a.atttypid IN ('timestamp'::regtype, 'timestamptz'::regtype, "
                "'date'::regtype)",
                {e.index, e.table})
            ->Rows(&rows);
    if (!err && rows->Next()) err = rows->Scan(&column);
    if (err) {
      if (!first) first = err;
      continue;
    }
    std::string quoted_column;
    if (column.empty() || sanitizeIdentifier(column, &quoted_column)) continue;
    // PostgreSQL's DELETE takes no LIMIT, so the subquery picks at most batch row addresses. With
    // a TTL of 3600, a row goes once its time is over an hour before now(); a NULL time compares
    // as NULL and the row stays.
    const std::string sql = "DELETE FROM " + e.table + " WHERE ctid IN (SELECT ctid FROM " +
                            e.table + " WHERE " + quoted_column +
                            " < now() - make_interval(secs => ?) LIMIT ?)";
    if (base::Error del = on(db, ctx)->Exec(sql, {double(e.ttl), batch})->Error) {
      if (!first) first = del;
    }
  }
  return first;
}

}  // namespace norq::persistent::internal::driver::postgres
