/*
 * Reads API definitions, policies, identity providers, organisations and system statistics from
 * Postgres or MySQL, and hands analytics to separate SQL writers. Connect comes first: it opens a
 * handle, publishes it in dbSession and prepares tables; the reads take that handle for the length
 * of a call and return an error while there is none. InitUlvos then builds the writers the
 * configuration asks for and records whether tables are sharded by day. With sharding, the store
 * calls refuse data dated outside a window around now before they write anything, since each day
 * named would get a table.
 */
#include "storage/store/sql_store.h"

#include <thread>

#include "analytics/analytics_record.h"
#include "analytics/analytics_record_aggregate.h"
#include "analytics/mcp_aggregate.h"
#include "analytics/sql_aggregate.h"
#include "analytics/ulvos/sqldb/sql_aggregate_ulvo.h"
#include "analytics/ulvos/sqldb/sql_conf.h"
#include "analytics/ulvos/sqldb/sql_graph_ulvo.h"
#include "analytics/ulvos/sqldb/sql_mcp_ulvo.h"
#include "analytics/ulvos/sqldb/sql_support.h"
#include "analytics/ulvos/sqldb/sql_ulvo.h"
#include "base/backoff.h"
#include "config/snapshot.h"
#include "gateway/user/policy.h"
#include "logger/logger.h"
#include "models/old_api_definition.h"
#include "models/policy.h"
#include "persistent/model/object_id.h"
#include "runtime/blocking_region.h"
#include "sql/db.h"
#include "storage/store/aggregate_settings.h"
#include "storage/store/call_context.h"
#include "storage/store/convert_old_oas.h"
#include "storage/store/log.h"
#include "storage/store/populate_oas.h"
#include "storage/store/write_to_ulvos.h"
#include "velmar/clause/write_clauses.h"
#include "velmar/db.h"
#include "velmar/migrator.h"
#include "velmar/scan.h"

namespace norq::storage::store {

// IsCachedPlanChangeError compares the whole text, so changing a word here changes which errors
// lead to a reconnect.
const base::Error ErrCachedPlanChangeDetected = base::New(
    "cached plan must not change result type (SQLSTATE 0A000); ERROR: cached plan must not "
    "change result type (SQLSTATE 0A000)");

// Matches the message exactly: the same error wrapped in further text does not count. An empty
// error gives false before its message is read.
bool IsCachedPlanChangeError(const base::Error& err) {
  return err && err.Message() == ErrCachedPlanChangeDetected.Message();
}

// Without sharding the time is ignored and the base name is the table; with it, the day of t is
// appended after an underscore.
std::string AggregateTableName(std::string_view base, bool sharding, const base::Time& t) {
  if (!sharding) return std::string(base);
  return std::string(base) + "_" + analytics::ulvos::sqldb::DayOf(t);
}

namespace {

namespace ulvos = analytics::ulvos;
using reflect::Dynamic;
using velmar::DBPtr;

// In "vorl_apis" the classic definition's columns carry no prefix, so the
// conditions name its JSON keys.
constexpr char kActiveOrgCondition[] = "active = true AND org_id = ?";
constexpr char kIsOASCondition[] = "is_oas = ?";
// Compared with the column name in loadAPIPass to pick out the one column that is loaded from its
// text.
constexpr std::string_view kOASDocColumn = "oas_doc";
// Rows the control plane wrote before the column existed hold NULL and are
// classic definitions.
constexpr char kNotOASCondition[] = "is_oas = ? OR is_oas IS NULL";
constexpr char kAPIIDCondition[] = "api_id = ?";
constexpr char kIDCondition[] = "_id = ?";

// Go's logrus levels as the ORM's: the ORM stays one step quieter than the
// process, and silent below warning.
velmar::logger::LogLevel LevelFor(logger::Level level) {
  switch (level) {
    case logger::Level::kInfo:
      return velmar::logger::Warn;
    case logger::Level::kDebug:
      return velmar::logger::Info;
    case logger::Level::kWarn:
      return velmar::logger::Error;
    default:
      return velmar::logger::Silent;
  }
}

// A handle whose connection pool is closed when its last user lets go, so
// a reconnect never leaves the replaced pool's connections open.
std::shared_ptr<velmar::DB> ClosingOnRelease(DBPtr db) {
  // Taken before the lambda moves db away. The returned pointer owns nothing directly: the
  // deleter's db keeps the object alive until the last user is gone.
  velmar::DB* raw = db.get();
  return std::shared_ptr<velmar::DB>(raw, [db = std::move(db)](velmar::DB*) mutable {
    std::shared_ptr<sql::DB> pool;
    if (!db->SQLDB(&pool) && pool) pool->Close();
    // Released here and not left to the deleter's own destruction, which would wait for the last
    // weak reference as well.
    db.reset();
  });
}

// For a handle that was opened but never wrapped by ClosingOnRelease. A null handle is allowed and
// ignored.
void CloseHandle(const DBPtr& db) {
  std::shared_ptr<sql::DB> pool;
  if (db && !db->SQLDB(&pool) && pool) pool->Close();
}

// Creates the day table of an aggregate that a gateway built itself when
// it does not exist yet: the writers make day tables only for the records
// they aggregate, and an upsert into a missing table would lose the
// aggregate. The writer's next batch of that day adds the indexes.
template <class Row>
base::Error EnsureDayTable(const std::shared_ptr<velmar::DB>& db, const std::string& table) {
  // The caller passes whatever dbSession holds, which is null before a connection has been made.
  if (!db) return base::New("failed to establish connection with the data store");
  // The empty Row only supplies the columns of the table; no row is written.
  return ulvos::sqldb::CreateMissingTable(db, table, Dynamic::Of(Row()),
                                          ulvos::sqldb::TableCreation::kCreate);
}

// A gateway sends its analytics as it collects them, and its aggregates
// hour by hour, and keeps what it could not deliver; a month covers any
// outage it could ride out. Older time stamps would only make a day table
// (and its indexes) each.
constexpr base::Duration kDayTableMaxAge = base::kHour * 24 * 31;

// Whether analytics of time t may have (and so create) a day table: from a
// month back up to the intake's lead ahead of now.
bool InDayTableWindow(const base::Time& t, const base::Time& now) {
  // Both ends belong to the window. At noon on 31 January the oldest time let in is noon on 31
  // December, and the latest is now plus kAnalyticsTimeLead.
  return !t.Before(now.Add(-kDayTableMaxAge)) && !now.Add(kAnalyticsTimeLead).Before(t);
}

// An aggregate outside the window is refused, not written anywhere: a
// resent one would not be let in either.
base::Error AggregateOutsideDayTables(const std::string& table) {
  // The callers come here only with sharding on, so the table name contains the day and shows
  // which one was refused.
  package_log.WithField("table", table)
      .Warn("Refusing aggregated analytics whose day is outside the day tables' window");
  return base::New("aggregated analytics of " + table +
                   " are dated outside the day tables' window");
}

// With table sharding every day a batch names gets a table: a batch with
// records dated outside the window is refused whole, before anything is
// written, so that the gateway learns of it and a resent batch is not
// stored twice. The intake logs the refusal with its count.
base::Error RefuseOutsideDayTables(bool sharding, const AnalyticsBatch& records) {
  // Without sharding a batch creates no day tables, so its dates do not matter here.
  if (!sharding) return {};
  // Read once, so that all records of the batch are measured against the same moment.
  const base::Time now = base::Time::Now();
  int64_t outside = 0;
  for (const Dynamic& item : records) {
    // Items of another type give null and are not counted, so they do not cause a refusal.
    const auto* r = item.As<analytics::AnalyticsRecord>();
    if (r != nullptr && !InDayTableWindow(r->TimeStamp, now)) ++outside;
  }
  if (outside == 0) return {};
  // One record outside is enough to refuse the batch; the message gives the number of such records
  // and not the size of the batch.
  return base::Errorf("%d analytics records are dated outside the day tables' window", outside);
}

std::string NoConnection() { return "failed to establish connection with the data store"; }

// The database and connection the analytics settings name, as the SQL
// writers' settings hold them; the store's own handle opens the same.
ulvos::sqldb::SQLConf ConnectionConf(const config::AnalyticsConfig& a) {
  // Covers the type, the connection and the driver options only. InitUlvos adds sharding, log
  // level and batch size for the writers; the store's own dialect is opened without them.
  ulvos::sqldb::SQLConf conf;
  conf.Type = a.Type;
  conf.ConnectionString = a.ConnectionString;
  conf.Postgres.PreferSimpleProtocol = a.Postgres.PreferSimpleProtocol;
  conf.Mysql.DefaultStringSize = a.Mysql.DefaultStringSize;
  conf.Mysql.DisableDatetimePrecision = a.Mysql.DisableDatetimePrecision;
  conf.Mysql.DontSupportRenameIndex = a.Mysql.DontSupportRenameIndex;
  conf.Mysql.DontSupportRenameColumn = a.Mysql.DontSupportRenameColumn;
  conf.Mysql.SkipInitializeWithVersion = a.Mysql.SkipInitializeWithVersion;
  return conf;
}

}  // namespace

SQLStore::SQLStore(HandleHook on_open) : on_open_(std::move(on_open)) {}

SQLStore::~SQLStore() = default;

// The caller gets a share in the handle, so its connections stay open while it is in use, even if
// a reconnect replaces it meanwhile. Null before the first handle is published.
std::shared_ptr<velmar::DB> SQLStore::DBSession() const { return dbSession.load(); }

// Stays false when InitUlvos returned early because analytics are forwarded.
bool SQLStore::HasSQLUlvo() const { return sqlUlvo != nullptr; }
// Also stays false when DontStoreAggregates is set, as InitUlvos stops before the aggregate
// writers.
bool SQLStore::HasAggregateUlvo() const { return aggregateUlvo != nullptr; }

base::Error SQLStore::Dialect(std::shared_ptr<velmar::Dialector>* out) const {
  // Cleared first, so an unsupported type leaves no dialect of an earlier call behind.
  out->reset();
  // Held by value, because the reference on the next line points into it.
  const config::KespConfig cfg = config::GetConfig();
  const config::AnalyticsConfig& a = cfg.AnalyticsConfig;
  // The comparison is exact and case-sensitive; another spelling ends in the error below, which
  // repeats the type that was given.
  if (a.Type == "postgres" || a.Type == "mysql") {
    return ulvos::sqldb::Dialect(ConnectionConf(a), out);
  }
  return base::New(std::string(kUnsupportedStorageType) + std::string(a.Type));
}

// Opens a new handle each time it is called, so it serves both the first connection and reconnect.
// Errors before the handle is published leave the current one in place.
base::Error SQLStore::Connect() {
  const velmar::logger::LogLevel level = LevelFor(package_log.GetLevel());
  ulvosLogLevel.store(level);

  std::shared_ptr<velmar::Dialector> dialector;
  if (base::Error err = Dialect(&dialector)) {
    package_log.Error(err.Message());
    return err;
  }
  auto config = std::make_shared<velmar::Config>();
  config->Logger = velmar::logger::Default()->LogMode(level);
  // With JSON tags in use the columns carry the JSON names of the fields, which the query
  // conditions in this code rely on.
  config->AutoEmbedd = true;
  config->UseJSONTags = true;
  DBPtr opened;
  if (base::Error err = velmar::Open(dialector, {config}, &opened)) {
    package_log.Error("Error connecting to DB:" + err.Message());
    // A handle that failed its first ping still holds a pool.
    CloseHandle(opened);
    return err;
  }
  // Runs for each opened handle, before other threads can load it from dbSession and before the
  // first statement of the migration.
  if (on_open_) on_open_(*opened);
  std::shared_ptr<velmar::DB> db = ClosingOnRelease(std::move(opened));
  // Replaces the former handle, whose pool closes once the calls still using it have let go. From
  // here on readers see the new handle, whatever the table steps below return.
  dbSession.store(db);

  if (base::Error err = migrateAPIDefinition(*db)) return err;
  std::shared_ptr<velmar::Migrator> m = db->Migrator();
  const Dynamic stats = Dynamic::Of(models::SystemStats{});
  // An existing statistics table is left as it is; only the API definition table is migrated to
  // the current columns.
  if (m->HasTable(stats)) return {};
  return m->CreateTable({stats});
}

base::Error SQLStore::migrateAPIDefinition(velmar::DB& db) {
  base::Error result;
  // The once flag keeps reconnects from migrating again. A call that finds it already used returns
  // the empty result at once.
  std::call_once(migrateAPIDefinitionOnce,
                 [&] { result = db.AutoMigrate({Dynamic::Of(models::APIDefinition{})}); });
  return result;
}

// Tries until Connect succeeds and returns only then, so its result is always empty and the
// calling thread waits as long as the database is away.
base::Error SQLStore::reconnect() {
  // The waits start at half a second and double up to the limit: nominally 0.5, 1, 2, 4, 8 and
  // then 10 seconds, each varied at random by up to half, so that many gateways do not all come
  // back at the same moment.
  base::ExponentialBackOff backoff({.InitialInterval = 500 * base::kMillisecond,
                                    .MaxInterval = 10 * base::kSecond,
                                    .MaxElapsedTime = base::Duration(0),
                                    .RandomizationFactor = 0.5,
                                    .Multiplier = 2});
  while (Connect()) {
    const base::Duration wait = backoff.NextBackOff().value_or(10 * base::kSecond);
    // The sleep holds the thread itself, so the runtime is told of it by a blocking region, which
    // ends with each turn of the loop.
    runtime::BlockingRegion region;
    std::this_thread::sleep_for(wait.Chrono());
  }
  return {};
}

base::Error SQLStore::Ping(const base::Context& ctx) {
  // Holding the handle for the whole call keeps a reconnect on another thread from closing the
  // pool under the ping.
  std::shared_ptr<velmar::DB> db = dbSession.load();
  if (!db) return base::New(NoConnection());
  std::shared_ptr<sql::DB> pool;
  if (base::Error err = db->SQLDB(&pool)) return err;
  return pool->PingContext(ctx);
}

void SQLStore::InitUlvos() {
  const config::KespConfig cfg = config::GetConfig();
  // No writers are built then, and the store calls that depend on a single aggregate writer return
  // success without writing.
  if (cfg.ForwardAnalyticsToUlvo) return;
  package_log.Debug("ForwardAnalyticsToUlvo disabled, initialising sql ulvos");

  const config::AnalyticsConfig& a = cfg.AnalyticsConfig;
  // The store calls use this copy and not the live configuration, so their window checks and table
  // names agree with the writers built below. InitUlvos therefore has to run before analytics
  // arrive.
  tableSharding_ = a.TableSharding;
  // The common base, copied into the settings of every writer built here.
  ulvos::sqldb::SQLConf shared = ConnectionConf(a);
  shared.TableSharding = a.TableSharding;
  shared.LogLevel = cfg.LogLevel;
  shared.BatchSize = a.BatchSize;

  MakeWriter(&sqlUlvo, shared, "There was a problem initialising SQL Ulvo.");
  ulvos::sqldb::GraphSQLConf graph;
  graph.SQLConf = shared;
  MakeWriter(&sqlGraphUlvo, graph, "There was a problem initialising SQL Graph Ulvo.");
  ulvos::sqldb::MCPSQLConf mcp;
  mcp.SQLConf = shared;
  MakeWriter(&sqlMCPUlvo, mcp, "There was a problem initialising SQL MCP Ulvo.");
  // The raw writers are in place by now; leaving here skips all three aggregate ones.
  if (cfg.DontStoreAggregates) return;

  ulvos::sqldb::SQLAggregateUlvoConf aggregate;
  aggregate.SQLConf = shared;
  SetAggregateSettings(cfg, &aggregate);
  aggregate.OmitIndexCreation = cfg.OmitAnalyticsIndexCreation;
  MakeWriter(&aggregateUlvo, aggregate, "There was a problem initialising SQL Aggregate Ulvo.");

  ulvos::sqldb::SQLAggregateUlvoConf graphAggregate;
  // Takes the shared settings and the index option only; SetAggregateSettings is not applied to
  // the graph aggregates.
  graphAggregate.SQLConf = shared;
  graphAggregate.OmitIndexCreation = cfg.OmitAnalyticsIndexCreation;
  MakeWriter(&aggregateGraphUlvo, graphAggregate,
             "There was a problem initialising SQL Aggregate Graph Ulvo.");

  // A copy, so it includes what SetAggregateSettings filled in and the index option, which is why
  // the next line has to set that option back.
  ulvos::sqldb::SQLAggregateUlvoConf mcpAggregate = aggregate;
  mcpAggregate.OmitIndexCreation = false;
  MakeWriter(&aggregateMCPUlvo, mcpAggregate,
             "There was a problem initialising SQL MCP Aggregate Ulvo.");
}

// One query for either the classic or the OpenAPI definitions of an organisation, filtered by tag
// afterwards. With loads set, documents are loaded while the rows are read and their outcomes kept
// there. out is written only on success.
base::Error SQLStore::loadAPIPass(const std::shared_ptr<velmar::DB>& db, const std::string& org_id,
                                  const reflect::Slice<std::string>& tags, bool oas,
                                  APIDefinitionList* out, StoredOASLoads* loads) {
  Dynamic found = Dynamic::Of(APIDefinitionList::Empty());
  DBPtr r =
      db->Table(std::string(models::kAPIDefinitionTable))->Where(kActiveOrgCondition, {org_id});
  // The two passes split the rows between them: true selects the OpenAPI definitions, while false
  // also takes the rows whose column is NULL, which a plain comparison would drop.
  r = oas ? r->Where(kIsOASCondition, {true}) : r->Where(kNotOASCondition, {false});
  if (loads) {
    // The stored document is only ever encoded again for its loading: its
    // canonical text, taken straight from the column, spares building and
    // writing out a generic tree that outweighs the text many times over.
    // It is loaded there and then, while later rows still arrive.
    r = r->Set(std::string(velmar::kJSONColumnReaderSetting),
               velmar::JSONColumnReader([loads](void* record, std::string_view column,
                                                std::string_view text) {
                 // Returning false leaves the column to the ordinary decoding, as happens for each
                 // column other than the stored document.
                 if (column != kOASDocColumn) return false;
                 std::string canonical;
                 // A text that cannot be taken this way is decoded into OASDoc as usual, and
                 // populateOASAll loads it from there because it finds no outcome for the record.
                 if (!models::APIDefinition::StoredOASText(text, &canonical)) return false;
                 auto* api = static_cast<models::APIDefinition*>(record);
                 // The record's address is the key under which populateOASAll later looks up the
                 // outcome. A failed load is stored too and still answers true: the error comes up
                 // only if the row is kept, so a definition dropped by its tags cannot fail the
                 // listing.
                 loads->Put(
                     api, api->PopulateOASFromText(std::move(canonical), models::oasParsedCache()));
                 return true;
               }));
  }
  r = r->Find(found);
  if (r->Error) {
    package_log.Error("Error getting apis:" + r->Error.Message());
    return r->Error;
  }
  const APIDefinitionList& rows = *found.As<APIDefinitionList>();
  APIDefinitionList kept = APIDefinitionList::Empty();
  for (const reflect::Ptr<models::APIDefinition>& api : rows) {
    if (!api) continue;
    // An empty tag list keeps every definition.
    if (!tags.empty() && !api->ContainsTags(tags)) continue;
    // Passes on the pointer and not a new record, since the outcomes in loads are found by the
    // record's address.
    kept.push_back(api);
  }
  *out = std::move(kept);
  return {};
}

// Lists the classic definitions first and the OpenAPI ones after them. An error at any step leaves
// out empty, because the result is assigned only at the end.
base::Error SQLStore::LoadAPIDefinitions(const std::string& org_id,
                                         const reflect::Slice<std::string>& tags,
                                         APIDefinitionList* out) {
  *out = APIDefinitionList();
  std::shared_ptr<velmar::DB> db = dbSession.load();
  if (!db) return base::New(NoConnection());
  // A named object, so that its context lasts until the function returns and covers all queries
  // made through db.
  const CallContext call;
  db = db->WithContext(call.Get());
  APIDefinitionList classic, oas;
  if (base::Error err = loadAPIPass(db, org_id, tags, false, &classic)) return err;
  // Declared outside the pass, because the column reader fills it during the query and
  // populateOASAll empties it afterwards.
  StoredOASLoads loads;
  if (base::Error err = loadAPIPass(db, org_id, tags, true, &oas, &loads)) return err;
  // Takes the outcomes recorded during the pass, loads the remaining documents and returns the
  // first failure in list order. It runs before convertOldOAS, which works on populated records.
  if (base::Error err = populateOASAll(oas, &loads)) return err;
  // Reads one definition's row again, this time as the older record type. It captures db by
  // reference, so it must not be used after this function.
  auto fetch = [&db](const models::APIDefinition& api, models::OldApiDefinition* old) {
    Dynamic row = Dynamic::Of(models::OldApiDefinition{});
    DBPtr r = db->Table(std::string(models::kAPIDefinitionTable))
                  ->Where(kIDCondition, {api.GetObjectID()})
                  ->Limit(1)
                  ->Find(row);
    if (r->Error) return r->Error;
    *old = *row.As<models::OldApiDefinition>();
    // Written out because the lambda's return type is deduced, which an empty pair of braces would
    // not allow.
    return base::Error();
  };
  if (base::Error err = convertOldOAS(oas, fetch)) return err;
  APIDefinitionList all = APIDefinitionList::Empty();
  all.reserve(classic.size() + oas.size());
  // The two lists are not used again, so their entries are moved.
  for (auto& api : classic) all.push_back(std::move(api));
  for (auto& api : oas) all.push_back(std::move(api));
  *out = std::move(all);
  return {};
}

base::Error SQLStore::LoadPolicies(const std::string& org_id, PolicyList* out) {
  *out = PolicyList::Empty();
  std::shared_ptr<velmar::DB> db = dbSession.load();
  if (!db) return base::New(NoConnection());
  const CallContext call;
  db = db->WithContext(call.Get());
  // Read as a list of the gateway's policy type; each entry is then wrapped on its own, as
  // PolicyList holds dynamic values.
  Dynamic found = Dynamic::Of(reflect::Slice<gateway::user::Policy>::Empty());
  DBPtr r = db->Table(std::string(models::kPolicyTable))
                ->Where("active = true AND org_id = ?", {org_id})
                ->Find(found);
  if (r->Error) {
    package_log.Error("Error getting policies:" + r->Error.Message());
    return r->Error;
  }
  for (const gateway::user::Policy& p : *found.As<reflect::Slice<gateway::user::Policy>>()) {
    out->push_back(Dynamic::Of(p));
  }
  return {};
}

base::Error SQLStore::LoadClientIdPs(const std::string& org_id, ClientIdPList* out) {
  *out = ClientIdPList();
  std::shared_ptr<velmar::DB> db = dbSession.load();
  if (!db) return base::New(NoConnection());
  const CallContext call;
  db = db->WithContext(call.Get());
  Dynamic found = Dynamic::Of(ClientIdPList::Empty());
  DBPtr r =
      db->Table(std::string(models::kClientIdPTable))->Where("org_id = ?", {org_id})->Find(found);
  if (r->Error) {
    package_log.Error("Error getting client IdPs:" + r->Error.Message());
    return r->Error;
  }
  *out = *found.As<ClientIdPList>();
  return {};
}

base::Error SQLStore::LoadClientIdP(const std::string& org_id, const std::string& client_idp_id,
                                    std::shared_ptr<models::ClientIdP>* out) {
  out->reset();
  std::shared_ptr<velmar::DB> db = dbSession.load();
  if (!db) return base::New(NoConnection());
  const CallContext call;
  db = db->WithContext(call.Get());
  // A single record as the target: a query without a match leaves it empty and reports no error,
  // so the id is checked afterwards.
  auto found = reflect::Ptr<models::ClientIdP>::Make();
  DBPtr r = db->Table(std::string(models::kClientIdPTable))
                ->Where("org_id = ? AND client_idp_id = ?", {org_id, client_idp_id})
                ->Limit(1)
                ->Find(found);
  if (r->Error) return r->Error;
  // No match is a success with a null result, so callers must check the pointer as well as the
  // error.
  if (found->ClientIdPID.empty()) return {};
  *out = std::make_shared<models::ClientIdP>(*found);
  return {};
}

base::Error SQLStore::GetOrgForAPI(const std::string& api_id, std::string* org_id) {
  // Cleared before anything can fail, so no error path leaves an organisation from an earlier
  // call.
  org_id->clear();
  std::shared_ptr<velmar::DB> db = dbSession.load();
  if (!db) return base::New(NoConnection());
  const CallContext call;
  db = db->WithContext(call.Get());
  auto found = reflect::Ptr<gateway::apidef::APIDefinition>::Make();
  DBPtr r = db->Table(std::string(models::kAPIDefinitionTable))
                ->Where(kAPIIDCondition, {api_id})
                ->Limit(1)
                ->Find(found);
  if (r->Error) {
    package_log.Error("Error getting api:" + r->Error.Message());
    return r->Error;
  }
  // An empty api id means that no row was read. Unlike LoadClientIdP, this lookup reports the miss
  // as ErrNotFound.
  if (found->APIID.empty()) return ErrNotFound;
  *org_id = found->OrgID;
  return {};
}

base::Error SQLStore::GetOrg(const std::string& org_id, std::shared_ptr<models::OrgData>* out) {
  // The first attempt may reconnect and repeat once after a cached-plan error.
  return getOrg(org_id, true, out);
}

base::Error SQLStore::getOrg(const std::string& org_id, bool retry_on_cached_plan,
                             std::shared_ptr<models::OrgData>* out) {
  out->reset();
  // Checked before the id is converted for the query, and before the connection, so a malformed id
  // gets the same answer while the database is away.
  if (!persistent::model::IsObjectIDHex(org_id)) {
    package_log.Error("OrgID:" + org_id + " is not bson Object");
    return base::New("org_id is not bson object");
  }
  std::shared_ptr<velmar::DB> db = dbSession.load();
  if (!db) return base::New(NoConnection());
  const CallContext call;
  db = db->WithContext(call.Get());
  auto found = reflect::Ptr<models::OrgData>::Make();
  DBPtr r = db->Table(std::string(models::kOrgDataTable))
                ->Where("_id = ?", {persistent::model::ObjectIDHex(org_id)})
                ->Limit(1)
                ->Find(found);
  // This reference and the one in r are dropped before handleDBError may reconnect; otherwise this
  // call would keep the replaced handle, and its pool, in use while it waits for the new one.
  db.reset();
  if (r->Error) {
    // Copied, because r is released on the next line.
    const base::Error err = r->Error;
    r.reset();
    // Second attempt: the error is returned, which limits the recursion to getOrg, handleDBError
    // and getOrg once more.
    if (!retry_on_cached_plan) {
      package_log.Error("Could not find any org details! " + err.Message());
      return err;
    }
    return handleDBError(
        err, org_id, [this] { return reconnect(); }, out);
  }
  if (found->Id.empty()) return ErrNotFound;
  *out = std::make_shared<models::OrgData>(*found);
  return {};
}

// Decides whether a failed organisation lookup is worth repeating. The reconnect parameter hides
// the member of that name, so the caller chooses what reconnecting means; any other error is
// logged and returned unchanged.
base::Error SQLStore::handleDBError(const base::Error& err, const std::string& org_id,
                                    const std::function<base::Error()>& reconnect,
                                    std::shared_ptr<models::OrgData>* out) {
  out->reset();
  if (IsCachedPlanChangeError(err)) {
    package_log.WithError(err).Info(
        "Cached plan error detected. Reconnecting and retrying the operation.");
    // If reconnecting fails its error is returned, and the lookup is not repeated on the old
    // handle.
    if (base::Error rerr = reconnect()) return rerr;
    // One repeat on the new handle: a second cached-plan error is answered,
    // not met with another reconnect.
    return getOrg(org_id, false, out);
  }
  package_log.Error("Could not find any org details! " + err.Message());
  return err;
}

base::Error SQLStore::GetSystemStats(const base::Context& c,
                                     const models::SystemStatsEntity& entity,
                                     std::shared_ptr<models::SystemStats>* out) {
  out->reset();
  std::shared_ptr<velmar::DB> db = dbSession.load();
  if (!db) return base::New(NoConnection());
  auto found = reflect::Ptr<models::SystemStats>::Make();
  DBPtr r = db->WithContext(c)
                ->Table(std::string(models::kSystemStatsTable))
                ->Where("entity = ?", {std::string(entity)})
                ->Order("entry_date desc")
                ->Limit(1)
                ->Find(found);
  if (r->Error) return r->Error;
  // An empty id means that the entity has no row yet.
  if (found->Id.empty()) return ErrNotFound;
  *out = std::make_shared<models::SystemStats>(*found);
  return {};
}

base::Error SQLStore::UpsertSystemStats(const base::Context& c, models::SystemStats* stats) {
  std::shared_ptr<velmar::DB> db = dbSession.load();
  if (!db) return base::New(NoConnection());
  stats->LastUpdated = base::Time::Now().UTC();
  // Set in the caller's record, so that upserting the same record again hits the same row. A
  // record without an id always becomes a new row.
  if (stats->Id.empty()) stats->Id = persistent::model::NewObjectID();
  auto conflict = std::make_shared<velmar::clause::OnConflict>();
  velmar::clause::Column id;
  id.Name = "_id";
  // A row with this id has all its columns overwritten; if there is none, the record is inserted.
  conflict->Columns = {id};
  conflict->UpdateAll = true;
  // A copy made after the id and time are set, so the row holds the same values as the caller's
  // record.
  auto row = reflect::Ptr<models::SystemStats>::Make(*stats);
  return db->WithContext(c)
      ->Table(std::string(models::kSystemStatsTable))
      ->Clauses({conflict})
      ->Create(row)
      ->Error;
}

base::Error SQLStore::StoreAnalytics(const AnalyticsBatch& records) {
  // Before the writers, so a refused batch has not been stored in part by one of them.
  if (base::Error err = RefuseOutsideDayTables(tableSharding_, records)) return err;
  const CallContext call;
  // MCP records are among those offered here; StoreMCPAnalytics serves batches meant for the MCP
  // writer alone. A writer that was not built is passed as null.
  return WriteLogged(call.Get(), records, {sqlUlvo.get(), sqlGraphUlvo.get(), sqlMCPUlvo.get()},
                     "SQL raw ulvo write failed");
}

base::Error SQLStore::StoreMCPAnalytics(const AnalyticsBatch& records) {
  if (base::Error err = RefuseOutsideDayTables(tableSharding_, records)) return err;
  const CallContext call;
  return WriteLogged(call.Get(), records, {sqlMCPUlvo.get()}, "SQL MCP raw ulvo write failed");
}

base::Error SQLStore::StoreAggregateAnalytics(const AnalyticsBatch& records) {
  if (base::Error err = RefuseOutsideDayTables(tableSharding_, records)) return err;
  const CallContext call;
  return WriteLogged(call.Get(), records,
                     {aggregateUlvo.get(), aggregateGraphUlvo.get(), aggregateMCPUlvo.get()},
                     "SQL aggregate ulvo write failed");
}

// Logs a warning and returns an error whatever the batch, so callers cannot take the records for
// stored.
base::Error SQLStore::StoreSelectiveAnalytics(const AnalyticsBatch&) {
  package_log.Warn(
      "Selective analytics storage is not supported by NORQ and SQL. We highly recommend to "
      "forward analytics to vorl-ulvo");
  return base::New(std::string(kSelectiveNotSupported));
}

base::Error SQLStore::StoreAlreadyAggregatedAnalytics(
    const std::string& org_id, const analytics::AnalyticsRecordAggregate& aggregate) {
  const CallContext call;
  // Without an aggregate writer there is nothing to do, and that is a success, even for a time
  // stamp that would otherwise be refused.
  if (!aggregateUlvo) return {};
  const std::string table =
      AggregateTableName(analytics::kAggregatedTable, tableSharding_, aggregate.TimeStamp);
  if (tableSharding_) {
    // The window is checked before the table is made, so a refused aggregate leaves no empty day
    // table behind.
    if (!InDayTableWindow(aggregate.TimeStamp, base::Time::Now())) {
      return AggregateOutsideDayTables(table);
    }
    if (base::Error err =
            EnsureDayTable<analytics::SQLAnalyticsRecordAggregate>(dbSession.load(), table)) {
      return err;
    }
  }
  // Without sharding this is the base table, and the steps above are skipped.
  return aggregateUlvo->DoAggregatedWriting(call.Get(), table, org_id, aggregate);
}

base::Error SQLStore::StoreMCPAlreadyAggregatedAnalytics(
    const std::string& api_id, const analytics::MCPRecordAggregate& aggregate) {
  const CallContext call;
  if (!aggregateMCPUlvo) return {};
  // The time stamp that decides the day is in the nested general aggregate, as is the organisation
  // id used below.
  const std::string table = AggregateTableName(analytics::kMCPAggregatedTable, tableSharding_,
                                               aggregate.AnalyticsRecordAggregate.TimeStamp);
  if (tableSharding_) {
    if (!InDayTableWindow(aggregate.AnalyticsRecordAggregate.TimeStamp, base::Time::Now())) {
      return AggregateOutsideDayTables(table);
    }
    if (base::Error err =
            EnsureDayTable<analytics::MCPSQLAnalyticsRecordAggregate>(dbSession.load(), table)) {
      return err;
    }
  }
  // The writer takes a pointer it may write through, while the caller's aggregate is const, so it
  // works on a copy.
  analytics::MCPRecordAggregate copy = aggregate;
  return aggregateMCPUlvo->DoAggregatedWriting(call.Get(), table,
                                               copy.AnalyticsRecordAggregate.OrgID, api_id, &copy);
}

}  // namespace norq::storage::store
