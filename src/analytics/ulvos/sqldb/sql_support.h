// What every SQL analytics writer's Init shares: opening the ORM handle
// (OpenVelmarDB), preparing its table once (HandleTableMigration) and
// bringing existing day tables up to date (MigrateAllShardedTables), both
// at once (MigrateWriterTable); and the day tables themselves: the day of
// a record, the runs of one day in a batch, the checked, quoted names of
// day tables and their creation before the first rows (CreateMissingTable).
//
// Table names end up in SQL text (CREATE INDEX, the ORM's quoting aside),
// so they are accepted only in the expected form: a base table of letters,
// digits and "_", optionally followed by "_" and eight digits.
//
// Thread-safety: the functions keep no state and may run from any thread;
// a handle given to them may be shared, they address tables through new
// sessions of it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "analytics/analytics_record.h"
#include "analytics/code.h"
#include "analytics/counter.h"
#include "analytics/dimension.h"
#include "analytics/sql_expr.h"
#include "analytics/ulvos/sqldb/sql_bulk.h"
#include "analytics/ulvos/sqldb/sql_conf.h"
#include "analytics/ulvos/written_in_part.h"
#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "logger/entry.h"
#include "reflect/describe.h"
#include "reflect/dynamic.h"
#include "velmar/clause/value.h"
#include "velmar/logger/logger.h"

namespace norq::velmar {
class DB;
}  // namespace norq::velmar

namespace norq::analytics::ulvos::sqldb {

// The ORM's level for a writer's log_level ("debug" Info, "info" Warn,
// "warning" Error, anything else Silent; compared exactly).
velmar::logger::LogLevel velmarLogLevel(const std::string& logLevel);

// How an open failure is logged at error level: "error opening velmar
// connection" with the failure in the field "error", or the failure's
// text alone (the GraphQL aggregate writer's form).
enum class OpenFailureLine { kWithField, kTextAlone };

// The dialect's error is logged as its text in either form.
base::Error OpenVelmarDB(const SQLConf& conf, const ::norq::logger::Entry& log,
                         std::shared_ptr<velmar::DB>* out,
                         OpenFailureLine line = OpenFailureLine::kWithField);

// now is the clock that names today's table (the process clock unless a
// test gives one); it is read in the local zone.
base::Error HandleTableMigration(const std::shared_ptr<velmar::DB>& db, const SQLConf& conf,
                                 const std::string& tableName, const velmar::clause::Value& model,
                                 const ::norq::logger::Entry& log,
                                 const std::function<base::Error()>& migrateAllFunc,
                                 base::Time now = base::Time::Now());

base::Error MigrateAllShardedTables(const std::shared_ptr<velmar::DB>& db,
                                    const std::string& tablePrefix, const std::string& logPrefix,
                                    const velmar::clause::Value& model,
                                    const ::norq::logger::Entry& log);

// HandleTableMigration of table whose migrate-all action is
// MigrateAllShardedTables over the same table (logWord naming its tables
// in the log lines).
base::Error MigrateWriterTable(const std::shared_ptr<velmar::DB>& db, const SQLConf& conf,
                               const std::string& table, const velmar::clause::Value& model,
                               const std::string& logWord, const ::norq::logger::Entry& log);

// How CreateMissingTable makes a table: CREATE TABLE, or the ORM's
// auto-migration.
enum class TableCreation { kCreate, kAutoMigrate };

// Makes table from model when the migrator does not find it; *found, when
// given, tells whether it did. A failed look-up or creation is returned,
// unless a concurrent creator made the table first.
base::Error CreateMissingTable(const std::shared_ptr<velmar::DB>& db, const std::string& table,
                               const velmar::clause::Value& model, TableCreation how,
                               bool* found = nullptr);

// The share of each page that PostgreSQL fills with new rows of an
// aggregate table. Every batch updates its organisation's rows of the
// current buckets: with room left on their page the new versions stay
// there, without index entries, and the next update prunes the old ones;
// on full pages each moved to another page, with an entry in every index,
// and its dead version waited for a vacuum, which made the upserts several
// times slower than the raw inserts.
inline constexpr int kAggregateFillFactor = 50;

// On PostgreSQL, gives table kAggregateFillFactor unless it has a fill
// factor already (an operator's own is kept); elsewhere nothing. A failure
// is logged as a warning: the table works without it.
void LeaveRoomForUpdates(const std::shared_ptr<velmar::DB>& db, const std::string& table,
                         const ::norq::logger::Entry& log);

// The calendar day of t in its own zone, as YYYYMMDD.
std::string DayOf(const base::Time& t);
// Whether day is eight digits forming a valid calendar date.
bool IsDay(const std::string& day);
// Whether name is a table name the writers may put into SQL text.
bool IsSafeTableName(const std::string& name);
// base + "_" + day, or an error when the result is not a safe name.
base::Error DayTableName(const std::string& base, const std::string& day, std::string* out);

// The runs of n items by the table each goes into, as [begin, end) index
// ranges: without sharding one run of them all into base; with it, each
// run of consecutive items of one day (dayOf of the run's first item) into
// DayTableName of base and that day, with its error when the day makes no
// table name.
struct DayTableRun {
  std::string day;
  std::string table;
  size_t begin = 0;
  size_t end = 0;
  base::Error err;
};
std::vector<DayTableRun> DayTableRuns(const std::string& base, bool sharding, size_t n,
                                      const std::function<std::string(size_t)>& dayOf);

// The slice size a writer uses: batch_size, or 1000 when it is not
// positive.
size_t SliceSize(int64_t batchSize);

// Lower-case hexadecimal of the bytes of s: the aggregate rows' identifiers.
std::string HexIdentifier(const std::string& s);

// One aggregate row's values: the identifier (HexIdentifier of the bucket
// time in Unix seconds, key, dimension name and value), the counter with
// its error map and list emptied, and the status codes taken from it.
struct AggregateRow {
  std::string ID;
  analytics::Counter Counter;
  analytics::Code Code;
  std::string Dimension;
  std::string DimensionValue;
};
std::vector<AggregateRow> AggregateRowsOf(const std::vector<Dimension>& dimensions,
                                          int64_t timeStamp, const std::string& key);

// Inserts rows (a described slice) into table through the ORM's create, in
// one statement under ctx; with assignments, as an upsert ON CONFLICT (id).
base::Error InsertRows(const std::shared_ptr<velmar::DB>& db, const base::Context& ctx,
                       const std::string& table, const velmar::clause::Value& rows,
                       const std::map<std::string, Expr>* assignments);

// How InsertInSlices takes a row into a slice: rows it was given are moved
// there, rows held elsewhere (pointers) are copied, as the ORM may fill
// defaults into the records it inserts.
template <class Row>
struct SliceRow {
  using type = Row;
  static Row Take(Row& r) { return std::move(r); }
};
template <class T>
struct SliceRow<const T*> {
  using type = T;
  static T Take(const T* r) { return *r; }
};

// Inserts rows in consecutive slices of SliceSize(batchSize), each in one
// statement of inserter; stopOnError ends at the first failure (after an
// earlier slice went in, as ErrWrittenInPart), else every slice is tried
// and the failures are logged (their text alone) and joined.
template <class Row>
base::Error InsertInSlices(BulkInserter& inserter, const base::Context& ctx,
                           const std::string& table, std::vector<Row> rows, int64_t batchSize,
                           const std::map<std::string, Expr>* assignments,
                           const ::norq::logger::Entry& log, bool stopOnError,
                           const BulkInserter::Turn* turn = nullptr) {
  using T = typename SliceRow<Row>::type;
  const size_t size = SliceSize(batchSize);
  std::vector<base::Error> errs;
  for (size_t i = 0; i < rows.size(); i += size) {
    const size_t end = std::min(rows.size(), i + size);
    std::vector<T> items;
    items.reserve(end - i);
    for (size_t k = i; k < end; ++k) items.push_back(SliceRow<Row>::Take(rows[k]));
    base::Error err = inserter.Insert(
        ctx, table, reflect::Dynamic::Of(reflect::Slice<T>(std::move(items))), assignments, turn);
    if (!err) continue;
    if (stopOnError) return i == 0 ? err : WrittenInPart(err);
    log.Error(err.Message());
    errs.push_back(std::move(err));
  }
  return base::Join(errs);
}

// The analytics records among items[begin, end), in order and by
// reference; other elements are left out.
std::vector<const AnalyticsRecord*> RecordsIn(const std::vector<reflect::Dynamic>& items,
                                              size_t begin, size_t end);

// Whether err says that the object created already exists (a concurrent
// creator won the race): such a creation counts as done.
bool IsAlreadyExists(const base::Error& err);

// The CREATE INDEX statement of an index that a look-up did not find:
// "CREATE INDEX <option> IF NOT EXISTS <name> ON <table> (<columns>)", or,
// for a server without IF NOT EXISTS there (ifNotExists false: MySQL),
// the same without those words; a concurrent creator's index then fails
// the statement with an error IsAlreadyExists accepts. name and table
// come quoted.
std::string CreateIndexStatement(bool ifNotExists, const std::string& option,
                                 const std::string& name, const std::string& table,
                                 const std::string& columns);
// Whether the server behind db takes CREATE INDEX ... IF NOT EXISTS:
// PostgreSQL does; a MySQL dialect's server only when its version (read at
// opening) says MariaDB.
bool TakesCreateIndexIfNotExists(velmar::DB& db);

}  // namespace norq::analytics::ulvos::sqldb
