// SQLStore: the master store over a PostgreSQL database, reached through
// the ORM handle with its JSON-column switches on (columns named by the
// records' JSON keys, embedded records flattened under their JSON name),
// feeding the SQL analytics writers it creates in InitUlvos.
//
// Every value a query needs is bound as a parameter; only the store's own
// column and table names reach the SQL text.
//
// With table sharding the writers make a table for every day they are
// given, so only analytics dated from 31 days back up to the intake's day
// ahead are written; a batch or a ready-made aggregate dated outside that
// window is refused whole, before anything is written.
//
// The handle is shared: each operation takes its own reference to the
// handle current when it starts, so a reconnect (after PostgreSQL refused a
// cached plan) swaps in a new handle atomically while calls on the old one
// finish, and the old handle's connection pool is closed once the last of
// them lets go.
//
// Thread-safety: Connect and InitUlvos run on one task before the store is
// shared; every operation may then run from any number of tasks at once,
// the cached-plan reconnect included.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/context.h"
#include "storage/store/store.h"
#include "velmar/logger/logger.h"

namespace norq::velmar {
class DB;
class Dialector;
}  // namespace norq::velmar

namespace norq::analytics::ulvos::sqldb {
class SQLUlvo;
class SQLAggregateUlvo;
class GraphSQLUlvo;
class GraphSQLAggregateUlvo;
class MCPSQLUlvo;
class MCPSQLAggregateUlvo;
}  // namespace norq::analytics::ulvos::sqldb

namespace norq::storage::store {

class StoredOASLoads;

// The text of the error PostgreSQL's driver reports when a prepared plan no
// longer fits a table whose columns changed.
extern const base::Error ErrCachedPlanChangeDetected;

inline constexpr std::string_view kUnsupportedStorageType =
    "Unsupported `config_storage.type` value:";
inline constexpr std::string_view kSelectiveNotSupported = "Not supported";

// True when err is present and its text is exactly that of
// ErrCachedPlanChangeDetected.
bool IsCachedPlanChangeError(const base::Error& err);

// The aggregate table of a day: base, or with sharding base + "_" + the
// day of t in its own zone as YYYYMMDD.
std::string AggregateTableName(std::string_view base, bool sharding, const base::Time& t);

class SQLStore : public Store {
 public:
  // Runs on every handle Connect opens, before the store uses it (tests
  // inject faults through the handle's callbacks).
  using HandleHook = std::function<void(velmar::DB& db)>;

  explicit SQLStore(HandleHook on_open = nullptr);
  ~SQLStore() override;
  SQLStore(const SQLStore&) = delete;
  SQLStore& operator=(const SQLStore&) = delete;

  // The dialect for the configured analytics type ("postgres" or "mysql").
  base::Error Dialect(std::shared_ptr<velmar::Dialector>* out) const;

  base::Error Connect() override;
  base::Error GetOrg(const std::string& org_id, std::shared_ptr<models::OrgData>* out) override;
  base::Error GetOrgForAPI(const std::string& api_id, std::string* org_id) override;
  base::Error GetSystemStats(const base::Context& ctx, const models::SystemStatsEntity& entity,
                             std::shared_ptr<models::SystemStats>* out) override;
  config::DBType GetType() const override { return Type; }
  void InitUlvos() override;
  base::Error LoadAPIDefinitions(const std::string& org_id, const reflect::Slice<std::string>& tags,
                                 APIDefinitionList* out) override;
  base::Error LoadClientIdP(const std::string& org_id, const std::string& client_idp_id,
                            std::shared_ptr<models::ClientIdP>* out) override;
  base::Error LoadClientIdPs(const std::string& org_id, ClientIdPList* out) override;
  // Each element holds a models::Policy.
  base::Error LoadPolicies(const std::string& org_id, PolicyList* out) override;
  base::Error Ping(const base::Context& ctx) override;
  base::Error StoreAggregateAnalytics(const AnalyticsBatch& records) override;
  base::Error StoreAlreadyAggregatedAnalytics(
      const std::string& org_id, const analytics::AnalyticsRecordAggregate& aggregate) override;
  base::Error StoreAnalytics(const AnalyticsBatch& records) override;
  base::Error StoreMCPAlreadyAggregatedAnalytics(
      const std::string& api_id, const analytics::MCPRecordAggregate& aggregate) override;
  base::Error StoreMCPAnalytics(const AnalyticsBatch& records) override;
  // Writes nothing: warns and answers kSelectiveNotSupported.
  base::Error StoreSelectiveAnalytics(const AnalyticsBatch& records) override;
  // One INSERT ... ON CONFLICT ("_id") DO UPDATE, so two instances that
  // upsert one record at once cannot both insert it.
  base::Error UpsertSystemStats(const base::Context& ctx, models::SystemStats* stats) override;

  // The handle in use now (null before the first successful Connect).
  std::shared_ptr<velmar::DB> DBSession() const;
  // The ORM level Connect chose from the process logger's level.
  velmar::logger::LogLevel UlvosLogLevel() const { return ulvosLogLevel.load(); }

  // Which writers InitUlvos made, for the start-up log and tests.
  bool HasSQLUlvo() const;
  bool HasAggregateUlvo() const;

  config::DBType Type{"postgres"};

 private:
  base::Error migrateAPIDefinition(velmar::DB& db);
  base::Error reconnect();
  base::Error handleDBError(const base::Error& err, const std::string& org_id,
                            const std::function<base::Error()>& reconnect,
                            std::shared_ptr<models::OrgData>* out);
  // GetOrg's query; retry_on_cached_plan tells whether a cached-plan error
  // may still reconnect and repeat it.
  base::Error getOrg(const std::string& org_id, bool retry_on_cached_plan,
                     std::shared_ptr<models::OrgData>* out);
  // One pass of LoadAPIDefinitions; with loads the rows' stored documents
  // are loaded from their canonical text as the rows arrive where they can,
  // the outcomes kept there (see StoredOASLoads).
  base::Error loadAPIPass(const std::shared_ptr<velmar::DB>& db, const std::string& org_id,
                          const reflect::Slice<std::string>& tags, bool oas, APIDefinitionList* out,
                          StoredOASLoads* loads = nullptr);

  HandleHook on_open_;
  std::atomic<std::shared_ptr<velmar::DB>> dbSession;
  std::shared_ptr<analytics::ulvos::sqldb::SQLUlvo> sqlUlvo;
  std::shared_ptr<analytics::ulvos::sqldb::SQLAggregateUlvo> aggregateUlvo;
  std::shared_ptr<analytics::ulvos::sqldb::GraphSQLUlvo> sqlGraphUlvo;
  std::shared_ptr<analytics::ulvos::sqldb::GraphSQLAggregateUlvo> aggregateGraphUlvo;
  std::shared_ptr<analytics::ulvos::sqldb::MCPSQLUlvo> sqlMCPUlvo;
  std::shared_ptr<analytics::ulvos::sqldb::MCPSQLAggregateUlvo> aggregateMCPUlvo;
  std::atomic<velmar::logger::LogLevel> ulvosLogLevel{velmar::logger::Silent};
  std::once_flag migrateAPIDefinitionOnce;
  bool tableSharding_ = false;
};

}  // namespace norq::storage::store
