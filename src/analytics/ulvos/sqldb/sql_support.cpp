/*
 * Opens the ORM handle of an SQL writer, migrates the tables it writes to, and supplies the
 * naming, grouping and insert steps its batches use. With sharding, a table is a base name plus
 * "_" and a day; DayTableName builds such names, and both the migrations and DayTableRuns go
 * through it or through the same two checks, IsDay and IsSafeTableName. Migration of day tables is
 * best effort: a table that fails is logged and the rest go on, while a single unsharded table
 * must succeed. Creation tolerates concurrent creators, because IsAlreadyExists turns their
 * collision into success. The functions share no state beyond the handle passed in, and start a
 * new session of it for each statement chain.
 */
#include "analytics/ulvos/sqldb/sql_support.h"

#include <algorithm>
#include <cctype>

#include "base/gofmt.h"
#include "dialect/mysql/dialector.h"
#include "sql/db.h"
#include "sql/mysql/my_error.h"
#include "sql/postgres/pg_error.h"
#include "sql/rows.h"
#include "velmar/clause/expr.h"
#include "velmar/clause/write_clauses.h"
#include "velmar/db.h"
#include "velmar/dialector.h"
#include "velmar/migrator.h"
#include "velmar/statement.h"

namespace norq::analytics::ulvos::sqldb {
namespace {

constexpr int kWriterIdleConns = 8;

// PostgreSQL's unique indexes of the names of row types and of relations,
// on which concurrent creators of one table or index collide.
constexpr std::string_view kRowTypeNameIndex = "pg_type_typname_nsp_index";
constexpr std::string_view kRelationNameIndex = "pg_class_relname_nsp_index";

// The table listing of each dialect. The PostgreSQL one looks in the
// schema the writers' tables are created in (the first of the search
// path, "public" by default), so that a deployment on its own schema finds
// its own day tables and nobody else's.
constexpr const char kListMySQL[] =
    "SELECT table_name FROM information_schema.tables WHERE table_schema = DATABASE()";
constexpr const char kListPostgres[] =
    "SELECT table_name FROM information_schema.tables WHERE table_schema = current_schema()";

// The cast matters: isalnum is undefined for a negative char, which a byte above 127 is where char
// is signed.
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

}  // namespace

// Each recognised level lands one step quieter in the ORM, so "info" lets through its warnings but
// not its statements. The match is exact: "Debug" or an empty string gives Silent.
velmar::logger::LogLevel velmarLogLevel(const std::string& logLevel) {
  if (logLevel == "debug") return velmar::logger::Info;
  if (logLevel == "info") return velmar::logger::Warn;
  if (logLevel == "warning") return velmar::logger::Error;
  return velmar::logger::Silent;
}

// Writes *out only on success; on failure the caller's pointer is untouched and the error has
// already been logged here.
base::Error OpenVelmarDB(const SQLConf& conf, const ::norq::logger::Entry& log,
                         std::shared_ptr<velmar::DB>* out, OpenFailureLine line) {
  velmar::logger::LogLevel level = velmarLogLevel(conf.LogLevel);
  std::shared_ptr<velmar::Dialector> dialector;
  if (base::Error err = Dialect(conf, &dialector)) {
    log.Error(err.Message());
    return err;
  }
  auto config = std::make_shared<velmar::Config>();
  config->AutoEmbedd = true;
  config->UseJSONTags = true;
  config->Logger = velmar::logger::Default()->LogMode(level);
  velmar::DBPtr db;
  if (base::Error err = velmar::Open(dialector, {config}, &db)) {
    if (line == OpenFailureLine::kTextAlone) {
      log.Error(err.Message());
    } else {
      log.WithField("error", err.Message()).Error("error opening velmar connection");
    }
    return err;
  }
  // Several requests write through one writer at once: with Go's default
  // of two idle connections, every batch beyond two would open (and the
  // server start and authenticate) a connection of its own. Idle ones
  // still go after a minute.
  std::shared_ptr<sql::DB> pool;
  // Tuning the pool is optional: if the handle yields no pool, it is still returned, with its
  // connection settings left alone.
  if (!db->SQLDB(&pool) && pool != nullptr) {
    pool->SetMaxIdleConns(kWriterIdleConns);
    pool->SetConnMaxIdleTime(base::kMinute);
  }
  *out = std::move(db);
  return {};
}

// Takes one of three paths: the single table, all existing day tables, or today's table only. Only
// the first returns an error to the caller; both sharded paths log a warning and report success,
// so a nil result there does not prove that a table exists.
base::Error HandleTableMigration(const std::shared_ptr<velmar::DB>& db, const SQLConf& conf,
                                 const std::string& tableName, const velmar::clause::Value& model,
                                 const ::norq::logger::Entry& log,
                                 const std::function<base::Error()>& migrateAllFunc,
                                 base::Time now) {
  if (!conf.TableSharding) {
    if (!IsSafeTableName(tableName)) {
      base::Error err = base::New("invalid table name " + tableName);
      log.WithField("error", err.Message()).Error("error migrating table");
      return err;
    }
    if (base::Error err = db->Session({})->Table(tableName)->AutoMigrate({model})) {
      log.WithField("error", err.Message()).Error("error migrating table");
      return err;
    }
    return {};
  }
  // This choice wins over migrating today's table and returns before its name is even formed, so
  // today's table is covered only if migrateAllFunc handles it.
  if (conf.MigrateShardedTables) {
    if (base::Error err = migrateAllFunc()) {
      log.WithField("error", err.Message()).Warn("Failed to migrate existing sharded tables");
    }
    return {};
  }
  std::string table;
  // The day is taken in the local zone: base "agg" on 5 March 2024 gives "agg_20240305". If the
  // name is refused, table stays empty, no migration is tried, and the warning below carries an
  // empty table field.
  base::Error err = DayTableName(tableName, DayOf(now.Local()), &table);
  if (!err) err = db->Session({})->Table(table)->AutoMigrate({model});
  if (err) {
    log.WithField("table", table)
        .WithField("error", err.Message())
        .Warn("Failed to migrate current day table");
  } else {
    log.WithField("table", table).Debug("Migrated current day table");
  }
  return {};
}

// Lists the schema's tables, keeps those named tablePrefix plus a valid day, and migrates them one
// by one. Only an unsupported dialect is returned as an error; a failed listing or a failed table
// is logged and the result is still success.
base::Error MigrateAllShardedTables(const std::shared_ptr<velmar::DB>& db,
                                    const std::string& tablePrefix, const std::string& logPrefix,
                                    const velmar::clause::Value& model,
                                    const ::norq::logger::Entry& log) {
  log.Info("Scanning for existing sharded " + logPrefix + " tables to migrate...");
  std::string name = db->Config->Dialector->Name();
  const char* query = nullptr;
  if (name == "mysql") {
    query = kListMySQL;
  } else if (name == "postgres") {
    query = kListPostgres;
  } else {
    log.WithField("dialector", name).Error("Unsupported database type for table migration");
    return base::New("unsupported database type: " + name);
  }
  // The names are all read and the rows closed before the first migration, so the listing's cursor
  // is not held open while tables are altered.
  std::vector<std::string> tables;
  std::shared_ptr<sql::Rows> rows;
  base::Error err = db->Session({})->Raw(query)->Rows(&rows);
  if (!err && rows != nullptr) {
    while (rows->Next()) {
      std::string t;
      // A failed scan ends the loop and keeps its own error, since Err is asked only when there is
      // none yet. Close runs on either outcome.
      if ((err = rows->Scan(&t))) break;
      tables.push_back(std::move(t));
    }
    if (!err) err = rows->Err();
    rows->Close();
  }
  if (err) {
    log.WithField("error", err.Message())
        .Warn("Failed to get list of tables, skipping migration scan");
    return {};
  }
  const std::string full = tablePrefix + "_";
  std::vector<std::string> kept;
  for (const std::string& t : tables) {
    // The exact length makes the substr below eight characters long and keeps out longer names
    // with the same prefix. For "agg", full is "agg_" and a match has 12 characters:
    // "agg_20240305" passes, "agg_org_20240305" with 16 does not.
    if (t.size() != full.size() + 8 || t.compare(0, full.size(), full) != 0) continue;
    if (!IsDay(t.substr(full.size())) || !IsSafeTableName(t)) continue;
    kept.push_back(t);
  }
  log.WithField("count", static_cast<int64_t>(kept.size()))
      .Info("Found sharded " + logPrefix + " tables to migrate");
  for (const std::string& t : kept) {
    log.WithField("table", t).Debug("Migrating sharded " + logPrefix + " table");
    // A failure here skips only this table, so one broken day does not keep the others on the old
    // columns.
    if (base::Error e = db->Session({})->Table(t)->AutoMigrate({model})) {
      log.WithField("table", t)
          .WithField("error", e.Message())
          .Warn("Failed to migrate sharded " + logPrefix + " table");
      continue;
    }
    log.WithField("table", t).Debug("Successfully migrated sharded " + logPrefix + " table");
  }
  log.Info("Completed migration of sharded " + logPrefix + " tables");
  return {};
}

// The lambda captures by reference, which holds because HandleTableMigration calls it before
// returning and does not keep it. The clock is left at its default, the current time.
base::Error MigrateWriterTable(const std::shared_ptr<velmar::DB>& db, const SQLConf& conf,
                               const std::string& table, const velmar::clause::Value& model,
                               const std::string& logWord, const ::norq::logger::Entry& log) {
  return HandleTableMigration(db, conf, table, model, log, [&] {
    return MigrateAllShardedTables(db, table, logWord, model, log);
  });
}

// *found reports the look-up alone: it is false when this call makes the table, and also when a
// concurrent creator does.
base::Error CreateMissingTable(const std::shared_ptr<velmar::DB>& db, const std::string& table,
                               const velmar::clause::Value& model, TableCreation how, bool* found) {
  auto migrator = db->Session({})->Table(table)->Migrator();
  base::Error err;
  const bool exists = migrator->HasTable(table, &err);
  if (found != nullptr) *found = exists;
  if (exists) return {};
  // After a failed look-up nothing is created; its error falls through to the return below.
  if (!err) {
    err = how == TableCreation::kCreate ? migrator->CreateTable({model})
                                        : db->Session({})->Table(table)->AutoMigrate({model});
  }
  if (IsAlreadyExists(err)) return {};
  return err;
}

// Looks first and alters only if needed, so repeated calls do not issue the ALTER again. The
// setting governs pages filled from then on; rows already stored are not rewritten.
void LeaveRoomForUpdates(const std::shared_ptr<velmar::DB>& db, const std::string& table,
                         const ::norq::logger::Entry& log) {
  if (db->Config->Dialector->Name() != "postgres") return;
  std::shared_ptr<sql::Rows> rows;
  // A row comes back only for an existing table without a fill factor. With no options, reloptions
  // is NULL, the LIKE is NULL, coalesce makes it false and NOT makes it true. With "fillfactor=70"
  // the LIKE is true and no row comes. An unknown table makes to_regclass NULL, which matches
  // nothing. quote_ident keeps to_regclass from folding upper-case letters.
  base::Error err = db->Session({})
                        ->Raw(
                            "SELECT 1 FROM pg_class WHERE oid = to_regclass(quote_ident(?)) AND "
                            "NOT coalesce(array_to_string(reloptions, ',') LIKE '%fillfactor=%', "
                            "false)",
                            {table})
                        ->Rows(&rows);
  bool without = false;
  if (!err && rows != nullptr) {
    // Next is false both at the end and on failure, so Err must be read before the answer is used.
    without = rows->Next();
    err = rows->Err();
    rows->Close();
  }
  if (!err && without) {
    velmar::DBPtr session = db->Session({});
    // An identifier cannot be a bound parameter, so the name is quoted by the dialect and joined
    // into the text.
    err = session
              ->Exec("ALTER TABLE " + session->Statement->Quote(table) +
                     " SET (fillfactor = " + std::to_string(kAggregateFillFactor) + ")")
              ->Error;
  }
  if (err) {
    log.WithField("error", err.Message()).Warn("error setting the fill factor of " + table);
  }
}

// The layout is Go's reference date, giving year, month and day. No zone is converted here:
// callers wanting the local day pass a local time.
std::string DayOf(const base::Time& t) { return t.Format("20060102"); }

bool IsDay(const std::string& day) {
  if (day.size() != 8 ||
      !std::all_of(day.begin(), day.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  base::Time t;
  // ParseTime returns an error, so no error means a real date: "20240230" passes the digit test
  // but fails here.
  return !base::ParseTime("20060102", day, &t);
}

bool IsSafeTableName(const std::string& name) {
  // PostgreSQL keeps 63 bytes of a name; a longer one would silently
  // address a truncated table.
  if (name.empty() || name.size() > 63) return false;
  if (std::isdigit(static_cast<unsigned char>(name[0])) != 0) return false;
  return std::all_of(name.begin(), name.end(), IsNameChar);
}

// Leaves *out unchanged on failure. The suffix takes 9 of the 63 bytes, so a base of 54 characters
// fits and one of 55 is refused.
base::Error DayTableName(const std::string& base, const std::string& day, std::string* out) {
  std::string name = base + "_" + day;
  if (!IsDay(day) || !IsSafeTableName(name)) return base::New("invalid table name " + name);
  *out = std::move(name);
  return {};
}

// Only neighbours are merged, and order is kept: days A, A, B, A give [0,2), [2,3) and [3,4), with
// A's table named twice. With n zero, sharding gives no runs, but the unsharded form still gives
// one empty run. A run whose err is set has an empty table, so err must be checked first.
std::vector<DayTableRun> DayTableRuns(const std::string& base, bool sharding, size_t n,
                                      const std::function<std::string(size_t)>& dayOf) {
  std::vector<DayTableRun> runs;
  if (!sharding) {
    runs.push_back(DayTableRun{"", base, 0, n, {}});
    return runs;
  }
  for (size_t i = 0; i < n; ++i) {
    std::string day = dayOf(i);
    if (runs.empty() || runs.back().day != day) {
      runs.push_back(DayTableRun{std::move(day), "", i, i + 1, {}});
      // The day is read back from the run because the local string was moved into it on the line
      // above.
      runs.back().err = DayTableName(base, runs.back().day, &runs.back().table);
    } else {
      runs.back().end = i + 1;
    }
  }
  return runs;
}

// The result must be positive: InsertInSlices advances by it, and a step of zero would never end
// its loop.
size_t SliceSize(int64_t batchSize) {
  return batchSize > 0 ? static_cast<size_t>(batchSize)
                       : static_cast<size_t>(SQLDefaultQueryBatchSize);
}

std::string HexIdentifier(const std::string& s) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() * 2);
  // Unsigned bytes keep c >> 4 within 0 to 15; a negative value would index before kDigits. "a_"
  // becomes "615f".
  for (unsigned char c : s) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 0xf]);
  }
  return out;
}

// Each dimension's Counter must be non-null, as it is dereferenced. The identifier depends only on
// its inputs, so the same bucket, key and dimension give the same ID in every batch, which lets an
// upsert on id meet the earlier row.
std::vector<AggregateRow> AggregateRowsOf(const std::vector<Dimension>& dimensions,
                                          int64_t timeStamp, const std::string& key) {
  std::vector<AggregateRow> rows;
  rows.reserve(dimensions.size());
  const std::string stamp = std::to_string(timeStamp);
  for (const Dimension& d : dimensions) {
    AggregateRow row;
    row.ID = HexIdentifier(stamp + key + d.Name + d.Value);
    row.Counter = *d.Counter;
    // Must come before the error map is emptied, since the status codes are drawn from it.
    row.Code.ProcessStatusCodes(row.Counter.ErrorMap);
    row.Counter.ErrorMap = {};
    row.Counter.ErrorList = {};
    row.Dimension = d.Name;
    row.DimensionValue = d.Value;
    rows.push_back(std::move(row));
  }
  return rows;
}

// A null assignments gives a plain insert, where a repeated id is an error; a non-null one, even
// if empty, adds the conflict clause. The session keeps a pointer to ctx, which is enough because
// the create finishes before this returns.
base::Error InsertRows(const std::shared_ptr<velmar::DB>& db, const base::Context& ctx,
                       const std::string& table, const velmar::clause::Value& rows,
                       const std::map<std::string, Expr>* assignments) {
  velmar::Session s;
  s.Context = &ctx;
  velmar::DBPtr tx = db->Session(s)->Table(table);
  if (assignments != nullptr) {
    std::map<std::string, velmar::clause::Value> set;
    // Wrapping the text as an expression makes the ORM write it as SQL; a plain string would be
    // bound as a value and stored literally.
    for (const auto& [column, e] : *assignments) set[column] = velmar::clause::Expr(e.SQL);
    auto conflict = std::make_shared<velmar::clause::OnConflict>();
    conflict->Columns = {velmar::clause::Column{.Table = "", .Name = "id", .Alias = ""}};
    conflict->DoUpdates = velmar::clause::Assignments(set);
    tx = tx->Clauses({conflict});
  }
  return tx->Create(rows)->Error;
}

// Needs begin <= end <= items.size(); a reversed range would wrap the unsigned reserve. The
// pointers refer into items, which must outlive them, and since other elements are dropped,
// positions in the result need not match those in items.
std::vector<const AnalyticsRecord*> RecordsIn(const std::vector<reflect::Dynamic>& items,
                                              size_t begin, size_t end) {
  std::vector<const AnalyticsRecord*> out;
  out.reserve(end - begin);
  for (size_t i = begin; i < end; ++i) {
    if (const AnalyticsRecord* r = items[i].As<AnalyticsRecord>()) out.push_back(r);
  }
  return out;
}

bool IsAlreadyExists(const base::Error& err) {
  if (!err) return false;
  // A concurrent CREATE TABLE or CREATE INDEX losing on a unique index of
  // the catalogue (a table's row type, a relation's name): the dialect
  // turns the unique violation into the ORM's duplicated-key error, whose
  // text no longer names the index, so the server's error is read.
  if (const auto* pg = base::As<sql::postgres::PgError>(err);
      pg != nullptr && pg->Code == sql::postgres::kUniqueViolation &&
      (pg->ConstraintName == kRowTypeNameIndex || pg->ConstraintName == kRelationNameIndex)) {
    return true;
  }
  // This is the answer to a CREATE INDEX without IF NOT EXISTS, when an index of that name is
  // already on the table.
  if (const auto* my = base::As<sql::mysql::MySQLError>(err);
      my != nullptr && my->Number == sql::mysql::kDuplicateKeyName) {
    return true;
  }
  // The text is the last resort, for errors that carry no typed server error. 23505 alone is not
  // enough, because an ordinary duplicate row has the same code; one of the catalogue's index
  // names must appear too.
  const std::string msg = err.Message();
  // PostgreSQL: 42P07 (relation), and the catalogue's unique index (23505
  // on pg_type) in an error that kept the server's text; MySQL: 1050
  // "Table ... already exists".
  return msg.find("already exists") != std::string::npos ||
         msg.find("42P07") != std::string::npos ||
         (msg.find("23505") != std::string::npos &&
          (msg.find(kRowTypeNameIndex) != std::string::npos ||
           msg.find(kRelationNameIndex) != std::string::npos));
}

// Arguments are pasted in as given, so they must be ready for SQL. An empty option leaves two
// spaces in the first form, which SQL reads as one; the second form adds the option's space only
// when there is an option.
std::string CreateIndexStatement(bool ifNotExists, const std::string& option,
                                 const std::string& name, const std::string& table,
                                 const std::string& columns) {
  if (ifNotExists) {
    return base::Sprintf("CREATE INDEX %s IF NOT EXISTS %s ON %s (%s)", option, name, table,
                         columns);
  }
  return base::Sprintf("CREATE INDEX %s%s ON %s (%s)", option.empty() ? "" : option + " ", name,
                       table, columns);
}

bool TakesCreateIndexIfNotExists(velmar::DB& db) {
  // The cast gives null for any dialect other than MySQL's, and that counts as support; only a
  // MySQL dialect has its server version examined.
  const auto* my = dynamic_cast<const dialect::mysql::Dialector*>(db.Config->Dialector.get());
  return my == nullptr || dialect::mysql::TakesCreateIndexIfNotExists(my->ServerVersion());
}

}  // namespace norq::analytics::ulvos::sqldb
