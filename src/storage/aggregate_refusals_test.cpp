// Ready-made aggregates on the MongoDB stand-in behind a proxy that refuses
// one write: the intake answers an error only when nothing of the
// aggregate went in. The organisation's copy is written first; a refused
// mixed copy leaves it stored, and the batch is answered as stored.
#include <bson/bson.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "analytics/analytics_record_aggregate.h"
#include "analytics/mcp_aggregate.h"
#include "analytics/ulvos/mongodb/mongo_ulvo.h"
#include "config/snapshot.h"
#include "models/org_data.h"
#include "persistent/model/object_id.h"
#include "storage/db_loader.h"
#include "storage/package_log.h"
#include "storage/storage.h"
#include "storage/store/mongo_store.h"
#include "testing_mongo_refusal_proxy.h"

namespace norq::storage {
namespace {

using analytics::ulvos::testing::MongoRefusalProxy;

class AggregateRefusalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* url = std::getenv("NORQ_TEST_MONGO_URL");
    if (url == nullptr) {
      // Where the services are required, a missing address fails the test instead of skipping it,
      // so a misconfigured run cannot pass by testing nothing.
      if (std::getenv("NORQ_TEST_REQUIRE_SERVICES")) FAIL() << "NORQ_TEST_MONGO_URL is not set";
      GTEST_SKIP() << "NORQ_TEST_MONGO_URL is not set";
    }
    standin_ = url;
    // The process id keeps test runs that share one server out of each other's database, which
    // every case drops.
    database_ = "norq_aggregate_refusals_" + std::to_string(::getpid());
    org_ = persistent::model::NewObjectID().Hex();
    // The fixture writes no organisation document, so the hybrid status that the intake asks for
    // comes from this cache entry.
    ClientsCache().Set(org_, std::any(std::make_shared<const models::OrgData>(
                                 models::OrgData{.Id = {}, .HybridEnabled = true})));
    // The store takes no address of its own, so the global configuration has to name the server
    // before Connect is called.
    Configure(standin_);
    direct_ = std::make_unique<store::MongoStore>();
    ASSERT_FALSE(direct_->Connect());
  }
  void TearDown() override {
    // The test's sink appends to one of its local strings, so it must not stay installed once the
    // test has ended.
    package_log.SetOutput(nullptr);
    ClientsCache().Delete(org_);
    // A skipped or failed SetUp can leave direct_ null, and TearDown still runs.
    if (direct_) (void)direct_->PersistentStorage->DropDatabase(base::Background());
  }

  void Configure(const std::string& url) {
    config::SetGlobal([&](config::KespConfig* c) {
      *c = config::KespConfig();
      c->AnalyticsConfig.MongoURL = url + "/" + database_;
      c->AnalyticsConfig.ConnectionString = "mongodb://127.0.0.1:1/unused";
      c->AnalyticsConfig.Driver = "mongo-go";
    });
  }
  int64_t Documents(const std::string& collection) {
    analytics::ulvos::mongodb::dbObject c{collection};
    // Starting at -1 keeps a count that never arrived from passing for an empty collection.
    int64_t n = -1;
    EXPECT_FALSE(direct_->PersistentStorage->Count(base::Background(), &c, {}, &n));
    return n;
  }

  std::string standin_, database_, org_;
  std::unique_ptr<store::MongoStore> direct_;
};

// The first write command (upsert) the proxy sees for collection.
MongoRefusalProxy::Predicate WriteTo(const std::string& collection) {
  return [collection](const MongoRefusalProxy::Command& command) {
    bson_iter_t it;
    for (const char* name : {"findAndModify", "update"}) {
      // A MongoDB command carries the collection as the string value of the command's own name, as
      // in {"update": "name"}. The type is checked before the value is read as text.
      if (bson_iter_init_find(&it, command.body, name) && BSON_ITER_HOLDS_UTF8(&it) &&
          collection == bson_iter_utf8(&it, nullptr)) {
        return true;
      }
    }
    return false;
  };
}

TEST_F(AggregateRefusalsTest, AnErrorMeansNothingWasStored) {
  // Gateways send hour buckets.
  const int64_t now = base::Time::Now().Unix();
  // Rounds down to the full hour: 1750000000 % 3600 is 400, which gives 1749999600.
  const std::string ts = base::Time::Unix(now - now % 3600, 0).UTC().FormatRFC3339Nano();
  const std::string classic = "{\"" + org_ + "\":{\"timestamp\":\"" + ts + "\"}}";
  // Classic aggregates are keyed by organisation, MCP ones by API with the organisation inside the
  // value, so the two paths need different bodies.
  const std::string mcp = "{\"api1\":{\"OrgID\":\"" + org_ + "\",\"timestamp\":\"" + ts + "\"}}";
  const std::string own = std::string(analytics::kAggregateCollectionPrefix) + org_;
  const std::string own_mcp = std::string(analytics::kMCPAggregateCollectionPrefix) + org_;
  struct Case {
    const char* name;
    bool is_mcp;
    std::string refused, own, mixed;
    bool answered_error;
  } cases[] = {
      {"organisation's copy refused", false, own, own, analytics::kAggregateMixedCollection, true},
      {"mixed copy refused", false, analytics::kAggregateMixedCollection, own,
       analytics::kAggregateMixedCollection, false},
      {"MCP organisation's copy refused", true, own_mcp, own_mcp,
       analytics::kMCPAggregateMixedCollection, true},
      {"MCP mixed copy refused", true, analytics::kMCPAggregateMixedCollection, own_mcp,
       analytics::kMCPAggregateMixedCollection, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case counts from an empty database, otherwise the own copy stored by an earlier case
    // would be counted again.
    ASSERT_FALSE(direct_->PersistentStorage->DropDatabase(base::Background()));
    MongoRefusalProxy proxy(standin_.substr(standin_.find("://") + 3), WriteTo(c.refused),
                            "write refused", 8000, "AtlasError");
    // The proxy has to exist before its address can be configured, and the new store connects
    // after that. direct_ was connected in SetUp and keeps its direct route.
    Configure("mongodb://" + proxy.Address());
    auto store = std::make_shared<store::MongoStore>();
    ASSERT_FALSE(store->Connect());
    store->InitUlvos();
    DBLoader loader(store);
    std::string logged;
    package_log.SetOutput([&](std::string_view line) { logged += line; });
    base::Error err = c.is_mcp ? loader.StoreMCPAggregatedAnalytics(mcp, org_)
                               : loader.StoreAggregatedAnalytics(classic, org_);
    package_log.SetOutput(nullptr);
    // Proves that the case met its refusal; without this, a predicate that matched no command
    // would go unnoticed in the cases that expect no error.
    EXPECT_EQ(proxy.Refused(), 1);
    EXPECT_EQ(bool(err), c.answered_error) << err.Message();
    if (err) {
      EXPECT_EQ(err.Message(), std::string(kAnalyticsNotStored) + ": write refused");
      EXPECT_EQ(Documents(c.own), 0);
    } else {
      // The caller gets no error here, so the log line is what tells that the mixed copy is
      // absent.
      EXPECT_EQ(Documents(c.own), 1);
      EXPECT_NE(logged.find("were stored in part"), std::string::npos) << logged;
    }
    // Holds in all four cases: the mixed write was either refused itself or must not be there
    // because the organisation's copy, written first, was refused.
    EXPECT_EQ(Documents(c.mixed), 0);
  }
}

}  // namespace
}  // namespace norq::storage
