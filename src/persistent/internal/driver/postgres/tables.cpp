// The driver's table-level operations: existence, listing, dropping,
// migration with indexes, table statistics and the server's facts.
#include <optional>
#include <utility>

#include "base/gofmt.h"
#include "base/strconv.h"
#include "persistent/internal/driver/postgres/orm_values.h"
#include "persistent/internal/driver/postgres/postgres_driver.h"
#include "persistent/internal/driver/postgres/query_values.h"
#include "persistent/utils/no_rows.h"
#include "sql/rows.h"
#include "velmar/db.h"
#include "velmar/migrator.h"

namespace norq::persistent::internal::driver::postgres {
namespace {

using reflect::Dynamic;

// A name split at each ".", each part in double quotes (inner ones
// doubled).
std::string quoteDotted(std::string_view name) {
  // Quoting part by part keeps the dot a separator between names. For "app.users" the first dot is
  // at 3, so "app" is quoted, a dot is added, start becomes 4 and "users" is quoted as the last
  // part, giving "app"."users" with both pairs of quotes.
  std::string out;
  size_t start = 0;
  while (true) {
    size_t dot = name.find('.', start);
    // Passing npos as the length takes the rest of the name, so a name without a dot is quoted as
    // one part.
    out += quoteCatalogName(name.substr(start, dot == name.npos ? name.npos : dot - start));
    if (dot == name.npos) return out;
    out.push_back('.');
    start = dot + 1;
  }
}

// A NULL timestamp becomes a nil value, so its key stays in the statistics with nothing behind it.
Dynamic optionalTime(const std::optional<base::Time>& t) { return t ? Dynamic::Of(*t) : Dynamic(); }

// The indexes a Migrate options document lists under "indexes".
bool indexesOf(const model::DBM& options, std::vector<model::Index>* out) {
  // The list may come typed, as a slice of indexes, or as a general list holding one index per
  // element. A missing key or another type gives false, and an empty list gives true with nothing
  // added.
  const Dynamic* v = options.Get("indexes");
  if (v == nullptr) return false;
  if (const auto* list = v->As<reflect::Slice<model::Index>>()) {
    out->assign(list->begin(), list->end());
    return true;
  }
  if (const auto* list = v->As<Dynamic::List>()) {
    for (const Dynamic& e : *list) {
      const auto* idx = e.As<model::Index>();
      // One element of the wrong type rejects the whole list. Elements before it are already in
      // out, so a caller must not use out after false.
      if (idx == nullptr) return false;
      out->push_back(*idx);
    }
    return true;
  }
  return false;
}

}  // namespace

// The answer is set to false before the checks, so it reads false whenever an error is returned. A
// closed session is reported ahead of an empty name.
base::Error driver::HasTable(const Context&, const std::string& name, bool* out) {
  *out = false;
  velmar::DBPtr handle = db();
  if (!handle) return ErrorSessionClosed;
  if (name.empty()) return ErrorEmptyTableName;
  *out = handle->Migrator()->HasTable(name);
  return {};
}

// Names are collected as the rows arrive, and the first failure ends the loop. The caller gets
// either the full list or an empty one with an error.
base::Error driver::GetTables(const Context&, std::vector<std::string>* out) {
  out->clear();
  velmar::DBPtr handle = db();
  if (!handle) return ErrorSessionClosed;
  // The schema the driver's tables live in (HasTable and Migrate work on
  // the current schema), which is "public" unless search_path says
  // otherwise.
  std::shared_ptr<sql::Rows> rows;
  base::Error err =
      handle->Raw("SELECT tablename FROM pg_tables WHERE schemaname = current_schema()")
          ->Rows(&rows);
  while (!err && rows->Next()) {
    std::string name;
    err = rows->Scan(&name);
    if (!err) out->push_back(std::move(name));
  }
  // Next gives false both at the end of the rows and when reading breaks off, and only Err tells
  // the two apart. Without this check a cut-off listing would pass as complete.
  if (!err) err = rows->Err();
  if (err) {
    // Names read before the failure are thrown away, so a partial list can't be taken for the
    // whole.
    out->clear();
    return base::Errorf("failed to get tables: %w", err);
  }
  return {};
}

base::Error driver::DropTable(const Context& ctx, const std::string& name, int64_t* deleted) {
  *deleted = 0;
  velmar::DBPtr handle = db();
  if (!handle) return ErrorSessionClosed;
  if (name.empty()) return ErrorEmptyTableName;
  // An outage is not "no such table": the lookup's failure is returned.
  base::Error lookup;
  // When the table is simply not there, lookup is still empty, so the call succeeds with deleted
  // at 0.
  if (!handle->Migrator()->HasTable(name, &lookup)) return lookup;
  int64_t count = 0;
  // The rows have to be counted before the drop, since afterwards there is nothing left to count.
  // The name is put into the text because an identifier can't be a bound parameter, hence the
  // quoting.
  if (base::Error err = session(handle, ctx)
                            ->Raw("SELECT COUNT(*) FROM " + quoteDotted(name))
                            ->Scan(refTo(count))
                            ->Error) {
    return err;
  }
  // The count is handed to the caller only after the drop succeeds; if it fails, deleted stays 0
  // although the rows were counted.
  if (base::Error err = handle->Migrator()->DropTable({name})) {
    return base::Errorf("failed to drop table %s: %w", name, err);
  }
  *deleted = count;
  return {};
}

// Takes the table name from the record and drops it directly, without the lookup and row count
// that DropTable makes first.
base::Error driver::Drop(const Context& ctx, DBObject row) {
  std::string table;
  if (base::Error err = validateDBAndTable(row, &table)) return err;
  velmar::DBPtr handle = db();
  if (!handle) return ErrorSessionClosed;
  if (base::Error err = session(handle, ctx)->Migrator()->DropTable({table})) {
    return base::Errorf("failed to drop table %s: %w", table, err);
  }
  return {};
}

// Creates the missing tables one record at a time and then their indexes. The first error ends the
// run, and nothing here undoes the work done for earlier records.
base::Error driver::Migrate(const Context& ctx, const std::vector<DBObject>& rows,
                            const std::vector<DBM>& options) {
  velmar::DBPtr handle = db();
  if (!handle) return ErrorSessionClosed;
  if (rows.empty()) return ErrorEmptyRow;
  // One options document serves all the records; it is not matched to them one by one. Three rows
  // with one document use its indexes for each table created, and two documents are refused.
  if (options.size() > 1) return ErrorRowOptDiffLength;
  velmar::DBPtr s = session(handle, ctx);
  for (const DBObject& row : rows) {
    if (row.IsNil()) return ErrorNilObject;
    const std::string table = row.TableName();
    if (table.empty()) return ErrorEmptyTableName;
    base::Error lookup;
    // A table that already exists is left as it is: its columns are not altered, and the indexes
    // in the options are not applied to it either.
    if (s->Migrator()->HasTable(table, &lookup)) continue;
    // HasTable also gives false when the lookup itself failed, so the error must be checked before
    // a table is created on the strength of that answer.
    if (lookup) return base::Errorf("failed to migrate table %s: %w", table, lookup);
    if (base::Error err = s->Table(table)->AutoMigrate({recordValue(row)})) {
      // Another process may have created the same table a moment ago; the
      // table it made is the one asked for.
      if (!s->Migrator()->HasTable(table)) {
        return base::Errorf("failed to migrate table %s: %w", table, err);
      }
    }
    std::vector<model::Index> indexes;
    // The size is tested first because options[0] may only be read when there is a document. No
    // usable index list is not an error; the table just gets no indexes from here.
    if (options.size() != 1 || !indexesOf(options[0], &indexes)) continue;
    for (const model::Index& index : indexes) {
      // An index without keys has no columns to cover and is passed over without an error.
      if (index.Keys.empty()) continue;
      base::Error err = CreateIndex(ctx, row, index);
      // An index that is already there counts as done, which matters when another process made the
      // table and may have indexed it too. The errors are compared by message text, so changing
      // that message in one place only would turn this case into a failure.
      if (!err || err.Message() == ErrorIndexAlreadyExist.Message()) continue;
      return base::Errorf("failed to create index %s on table %s: %w", index.Name, table, err);
    }
  }
  return {};
}

// Gathers table figures, then one entry per index, then the columns, each from its own query. The
// result is built in a local document and moved to the caller at the end, so a failure at a later
// step leaves out empty, not half filled.
base::Error driver::DBTableStats(const Context& ctx, DBObject row, DBM* out) {
  *out = DBM();
  std::string table;
  if (base::Error err = validateDBAndTable(row, &table)) return err;
  velmar::DBPtr handle = db();
  if (!handle) return ErrorSessionClosed;
  bool exists = false;
  if (HasTable(ctx, table, &exists) || !exists) return base::Errorf("table %s not found", table);

  DBM result;
  {
    // The block ends the life of this row handle before the next query is run; the index and
    // column queries do the same.
    std::shared_ptr<sql::Rows> rows;
    base::Error err = session(handle, ctx)
                          ->Raw(R"(SELECT
  pg_stat_user_tables.n_live_tup AS row_count,
  pg_stat_user_tables.n_dead_tup AS dead_row_count,
  pg_stat_user_tables.n_mod_since_analyze AS modified_count,
  pg_stat_user_tables.last_vacuum AS last_vacuum,
  pg_stat_user_tables.last_autovacuum AS last_autovacuum,
  pg_stat_user_tables.last_analyze AS last_analyze,
  pg_stat_user_tables.last_autoanalyze AS last_autoanalyze,
  pg_stat_user_tables.vacuum_count AS vacuum_count,
  pg_stat_user_tables.autovacuum_count AS autovacuum_count,
  pg_stat_user_tables.analyze_count AS analyze_count,
  pg_stat_user_tables.autoanalyze_count AS autoanalyze_count,
  pg_class.reltuples AS estimated_row_count,
  pg_class.relpages AS page_count,
  pg_relation_size(pg_class.oid) AS size_bytes,
  pg_total_relation_size(pg_class.oid) AS total_size_bytes
FROM pg_stat_user_tables
JOIN pg_class ON pg_class.oid = pg_stat_user_tables.relid
WHERE pg_stat_user_tables.schemaname = current_schema() AND pg_stat_user_tables.relname = ?)",
                                {table})
                          ->Rows(&rows);
    if (err) return base::Errorf("failed to get table statistics: %w", err);
    // No row can mean a failed read or no statistics entry for the table, so Err is asked before
    // "not found" is reported.
    if (!rows->Next()) {
      if (base::Error rerr = rows->Err())
        return base::Errorf("failed to get table statistics: %w", rerr);
      return base::Errorf("table %s not found", table);
    }
    int64_t live = 0, dead = 0, modified = 0, vacuums = 0, autovacuums = 0, analyzes = 0,
            autoanalyzes = 0, size = 0, total = 0;
    double estimated = 0, pages = 0;
    // The server holds NULL for these until the first run of that kind, which a plain time could
    // not express.
    std::optional<base::Time> last_vacuum, last_autovacuum, last_analyze, last_autoanalyze;
    // Values are matched by position, so the arguments must follow the order of the SELECT list. A
    // column added to the query needs its variable at the same place here.
    if (base::Error serr =
            rows->Scan(&live, &dead, &modified, &last_vacuum, &last_autovacuum, &last_analyze,
                       &last_autoanalyze, &vacuums, &autovacuums, &analyzes, &autoanalyzes,
                       &estimated, &pages, &size, &total)) {
      return base::Errorf("failed to get table statistics: %w", serr);
    }
    result["row_count"] = Dynamic::Of(live);
    result["dead_row_count"] = Dynamic::Of(dead);
    result["modified_count"] = Dynamic::Of(modified);
    result["last_vacuum"] = optionalTime(last_vacuum);
    result["last_autovacuum"] = optionalTime(last_autovacuum);
    result["last_analyze"] = optionalTime(last_analyze);
    result["last_autoanalyze"] = optionalTime(last_autoanalyze);
    result["vacuum_count"] = Dynamic::Of(vacuums);
    result["autovacuum_count"] = Dynamic::Of(autovacuums);
    result["analyze_count"] = Dynamic::Of(analyzes);
    result["autoanalyze_count"] = Dynamic::Of(autoanalyzes);
    result["estimated_row_count"] = Dynamic::Of(estimated);
    result["page_count"] = Dynamic::Of(pages);
    result["size_bytes"] = Dynamic::Of(size);
    result["total_size_bytes"] = Dynamic::Of(total);
    result["ns"] = Dynamic::Of(table);
    // These keys repeat figures from above under other names: count is row_count, size is
    // size_bytes and storageSize is total_size_bytes. The capped and wiredTiger entries are fixed
    // values, not read from the server.
    result["count"] = Dynamic::Of(live);
    result["size"] = Dynamic::Of(size);
    result["storageSize"] = Dynamic::Of(total);
    result["capped"] = Dynamic::Of(false);
    result["wiredTiger"] = Dynamic();
  }

  reflect::Slice<DBM> indexes;
  // Made empty up front, so a table without indexes still yields a list under "indexes".
  indexes.MakeEmpty();
  {
    std::shared_ptr<sql::Rows> rows;
    base::Error err =
        session(handle, ctx)
            ->Raw(
                "SELECT indexrelname AS index_name, idx_scan AS scan_count, "
                "idx_tup_read AS tuples_read, idx_tup_fetch AS tuples_fetched, "
                "pg_relation_size(indexrelid) AS index_size_bytes "
                "FROM pg_stat_user_indexes WHERE schemaname = current_schema() AND relname = ?",
                {table})
            ->Rows(&rows);
    while (!err && rows->Next()) {
      std::string name;
      int64_t scans = 0, read = 0, fetched = 0, size = 0;
      err = rows->Scan(&name, &scans, &read, &fetched, &size);
      if (!err) {
        indexes.push_back(DBM{{"name", Dynamic::Of(name)},
                              {"scan_count", Dynamic::Of(scans)},
                              {"tuples_read", Dynamic::Of(read)},
                              {"tuples_fetched", Dynamic::Of(fetched)},
                              {"size_bytes", Dynamic::Of(size)}});
      }
    }
    // A scan error from the loop is kept; only a loop that ended without one asks the rows for a
    // read failure.
    if (!err) err = rows->Err();
    if (err) return base::Errorf("failed to get index statistics: %w", err);
  }

  reflect::Slice<DBM> columns;
  columns.MakeEmpty();
  {
    std::shared_ptr<sql::Rows> rows;
    // The column list comes from pg_attribute, and the statistics are joined with LEFT JOIN, so a
    // column without statistics still appears. The filters drop system columns, whose numbers are
    // not positive, and columns already removed from the table. The name is bound twice, once for
    // each placeholder.
    base::Error err =
        session(handle, ctx)
            ->Raw(
                "SELECT a.attname AS column_name, "
                "pg_catalog.format_type(a.atttypid, a.atttypmod) AS data_type, "
                "s.null_frac AS null_fraction, s.avg_width AS average_width, "
                "s.n_distinct AS distinct_values, s.most_common_vals AS most_common_values, "
                "s.most_common_freqs AS most_common_frequencies, "
                "s.histogram_bounds AS histogram_bounds, s.correlation AS correlation "
                "FROM pg_catalog.pg_attribute a "
                "LEFT JOIN pg_catalog.pg_stats s ON (s.schemaname = current_schema() AND "
                "s.tablename = ? AND s.attname = a.attname) "
                "JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
                "WHERE c.relname = ? AND c.relnamespace = current_schema()::regnamespace "
                "AND a.attnum > 0 AND NOT a.attisdropped "
                "ORDER BY a.attnum",
                {table, table})
            ->Rows(&rows);
    while (!err && rows->Next()) {
      std::string name, type;
      // A column never analysed has no statistics; its numbers read as 0.
      std::optional<double> null_frac, width, distinct;
      // Read as the server's text, since the type of the common values and the histogram bounds
      // follows the type of the column.
      std::optional<std::string> common, freqs, histogram, correlation;
      err = rows->Scan(&name, &type, &null_frac, &width, &distinct, &common, &freqs, &histogram,
                       &correlation);
      // Leaves before the entry is built, so a row that was only partly read is never added.
      if (err) break;
      DBM column{{"name", Dynamic::Of(name)},
                 {"data_type", Dynamic::Of(type)},
                 {"null_fraction", Dynamic::Of(null_frac.value_or(0))},
                 {"average_width", Dynamic::Of(width.value_or(0))},
                 {"distinct_values", Dynamic::Of(distinct.value_or(0))}};
      // Unlike the numbers above, which fall back to 0, these keys are left out when the server
      // has no value, so a reader must test for them.
      if (common) column["most_common_values"] = Dynamic::Of(*common);
      if (freqs) column["most_common_frequencies"] = Dynamic::Of(*freqs);
      if (histogram) column["histogram_bounds"] = Dynamic::Of(*histogram);
      if (correlation) column["correlation"] = Dynamic::Of(*correlation);
      columns.push_back(std::move(column));
    }
    if (!err) err = rows->Err();
    if (err) return base::Errorf("failed to get column statistics: %w", err);
  }
  result["indexes"] = Dynamic::Of(std::move(indexes));
  result["columns"] = Dynamic::Of(std::move(columns));
  *out = std::move(result);
  return {};
}

// The main facts must be read or the call fails. The connection and table counts that follow are
// extras, and a failure there does not fail the call.
base::Error driver::GetDatabaseInfo(const Context& ctx, utils::Info* out) {
  *out = utils::Info();
  velmar::DBPtr handle = db();
  if (!handle) return ErrorSessionClosed;
  utils::Info info;
  info.Type = utils::PostgresDB;
  std::shared_ptr<sql::Rows> rows;
  base::Error err =
      session(handle, ctx)
          ->Raw(
              "SELECT current_database() AS db_name, current_user AS db_user, "
              "version() AS version, current_setting('server_version') AS server_version, "
              "pg_database_size(current_database()) AS db_size_bytes, "
              "pg_postmaster_start_time() AS start_time, "
              "current_setting('max_connections') AS max_connections")
          ->Rows(&rows);
  // The setting arrives as text, so it is scanned into a string and parsed afterwards.
  std::string max_connections;
  // If there is no row and no read error, ErrNoRows stands in, so that Scan is not called without
  // a row.
  if (!err && !rows->Next()) err = rows->Err() ? rows->Err() : utils::ErrNoRows;
  if (!err) {
    err = rows->Scan(&info.Name, &info.User, &info.FullVersion, &info.Version, &info.SizeBytes,
                     &info.StartTime, &max_connections);
  }
  if (err) return base::Errorf("failed to get database info: %w", err);
  int64_t n = 0;
  // "100" gives 100; text that does not parse leaves the field at its initial value and is not
  // reported.
  if (!base::ParseInt(max_connections, 10, 0, &n)) info.MaxConnections = n;

  int64_t count = 0;
  // On an error the field keeps its initial value, so callers can't tell an unread count from a
  // value equal to it.
  if (!session(handle, ctx)
           ->Raw("SELECT count(*) AS connection_count FROM pg_stat_activity "
                 "WHERE datname = current_database()")
           ->Scan(refTo(count))
           ->Error) {
    info.CurrentConnections = count;
  }
  // Cleared before reuse so that the number of connections can't carry over into the table count.
  count = 0;
  // Views are not counted, as the type filter admits only base tables, and the schema is the
  // current one, as in GetTables.
  if (!session(handle, ctx)
           ->Raw("SELECT count(*) AS table_count FROM information_schema.tables "
                 "WHERE table_schema = current_schema() AND table_type = 'BASE TABLE'")
           ->Scan(refTo(count))
           ->Error) {
    info.TableCount = count;
  }
  *out = std::move(info);
  return {};
}

}  // namespace norq::persistent::internal::driver::postgres
