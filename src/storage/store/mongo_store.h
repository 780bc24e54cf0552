// MongoStore: the master store over MongoDB, reached through the
// persistent layer (drivers "mongo-go" and "mgo"), feeding the MongoDB
// analytics writers it creates in InitUlvos.
//
// Connect refuses to try again within 5 seconds of its last attempt, so a
// caller's fast retries fail at once without touching the network; the
// caller owns the retry loop.
//
// Thread-safety: Connect and InitUlvos run on one task before the store is
// shared and are the only writers of its members; every other operation
// may then run from any number of tasks at once.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/context.h"
#include "persistent/persistent.h"
#include "storage/store/store.h"

namespace norq::analytics::ulvos::mongodb {
class MongoUlvo;
class MongoSelectiveUlvo;
class MongoAggregateUlvo;
class MCPMongoUlvo;
class MCPMongoAggregateUlvo;
}  // namespace norq::analytics::ulvos::mongodb

namespace norq::storage::store {

inline constexpr std::string_view kConnectTooSoon = "attempted a connection in the last 5 seconds";
inline constexpr std::string_view kNoConnection =
    "failed to establish connection with the data store";
inline constexpr std::string_view kOrgIDNotObject = "org_id is not bson object";
inline constexpr std::string_view kRetrieveOldOAS = "error retrieving object from database";
inline constexpr std::string_view kConvertOldOAS = "error converting to new OpenAPI Specification";

class MongoStore : public Store {
 public:
  using Clock = std::chrono::system_clock;

  // now: the clock of the connect guard; tests pass their own.
  explicit MongoStore(std::function<Clock::time_point()> now = Clock::now);
  ~MongoStore() override;
  MongoStore(const MongoStore&) = delete;
  MongoStore& operator=(const MongoStore&) = delete;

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
  base::Error LoadPolicies(const std::string& org_id, PolicyList* out) override;
  base::Error Ping(const base::Context& ctx) override;
  base::Error StoreAggregateAnalytics(const AnalyticsBatch& records) override;
  base::Error StoreAlreadyAggregatedAnalytics(
      const std::string& org_id, const analytics::AnalyticsRecordAggregate& aggregate) override;
  base::Error StoreAnalytics(const AnalyticsBatch& records) override;
  base::Error StoreMCPAlreadyAggregatedAnalytics(
      const std::string& api_id, const analytics::MCPRecordAggregate& aggregate) override;
  base::Error StoreMCPAnalytics(const AnalyticsBatch& records) override;
  base::Error StoreSelectiveAnalytics(const AnalyticsBatch& records) override;
  base::Error UpsertSystemStats(const base::Context& ctx, models::SystemStats* stats) override;

  // Which writers InitUlvos made, for the start-up log and tests.
  bool HasMongoUlvo() const { return mongoUlvo != nullptr; }
  bool HasMCPUlvo() const { return mcpUlvo != nullptr; }
  bool HasSelectiveUlvo() const { return selectiveUlvo != nullptr; }
  bool HasAggregateUlvo() const { return aggregateUlvo != nullptr; }
  bool HasMCPAggregateUlvo() const { return mcpAggregateUlvo != nullptr; }

  config::DBType Type{"mongo"};
  std::shared_ptr<persistent::PersistentStorage> PersistentStorage;

 private:
  base::Error loadAPIPass(const base::Context& ctx, const std::string& org_id,
                          const reflect::Slice<std::string>& tags, bool oas,
                          APIDefinitionList* out);

  std::shared_ptr<analytics::ulvos::mongodb::MongoUlvo> mongoUlvo;
  std::shared_ptr<analytics::ulvos::mongodb::MongoSelectiveUlvo> selectiveUlvo;
  std::shared_ptr<analytics::ulvos::mongodb::MongoAggregateUlvo> aggregateUlvo;
  std::shared_ptr<analytics::ulvos::mongodb::MCPMongoUlvo> mcpUlvo;
  std::shared_ptr<analytics::ulvos::mongodb::MCPMongoAggregateUlvo> mcpAggregateUlvo;
  Clock::time_point lastConnAttempt{};
  std::function<Clock::time_point()> now_;
};

}  // namespace norq::storage::store
