/*
 * Builds the environment of the function-table tests once per process and reuses it. SetUp
 * refreshes the configuration for each test, then creates the storage managers, loader, session
 * handler and handler_ if they do not exist yet. Tests seed an organisation and session, then send
 * calls through handler_, and TearDown removes the keys that carry the test's identifier.
 */
#include "dispatcher/testing_fixture_test.h"

#include <unistd.h>

#include <cstdlib>

#include "config/snapshot.h"
#include "dispatcher/setup_dispatcher.h"
#include "internal/storage/temporal/storage_manager.h"
#include "node/handler.h"
#include "quobe/dispatcher.h"
#include "quobe/transport/wire_records.h"
#include "session/handler.h"
#include "session/invalid_key_cache.h"
#include "storage/db_loader.h"
#include "storage/storage.h"

namespace norq::dispatcher::testing {

std::shared_ptr<storage::store::DummyStore> FunctionTableTest::store_;
quobe::server::HandlerFunc FunctionTableTest::handler_;

void FunctionTableTest::SetUp() {
  const char* addr = std::getenv("NORQ_TEST_REDIS_ADDR");
  if (!addr || !*addr) {
    // Without a Redis address tests are skipped, unless this variable is set, with whatever value,
    // which turns a silent skip into a failure.
    if (std::getenv("NORQ_TEST_REQUIRE_SERVICES")) FAIL() << "NORQ_TEST_REDIS_ADDR is not set";
    GTEST_SKIP() << "NORQ_TEST_REDIS_ADDR is not set";
  }
  test_id_ = std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
  // Runs before the early return below, so settings changed by one test do not reach the next.
  config::SetGlobal([&](config::KespConfig* c) {
    c->Storage.Addrs = reflect::Slice<std::string>{addr};
    c->AnalyticsConfig.Type = "dummy";
    c->SessionTimeout = 0;
    c->EnableOwnership = false;
    c->EnableKeyRotation = false;
  });
  // The handler is assigned last and so marks a finished set-up. If an assertion stops SetUp
  // earlier, it stays empty and the next test tries again.
  if (handler_) return;
  storage::SetupStorage();
  storage::NodeHandler = node::NewHandler(node::NewManagerNodeStore(storage::Store), storage::Db);
  store_ = std::make_shared<storage::store::DummyStore>();
  ASSERT_FALSE(store_->Connect());
  storage::Db = std::make_shared<storage::DBLoader>(store_);
  session::UserSessions = std::make_shared<session::Handler>(
      storage::SessionStorage, std::make_shared<session::InvalidKeyCache>());
  for (auto* m : {&storage::Store, &storage::RawKeyStore, &storage::BackedCacheManager,
                  &storage::SessionStorage, &storage::AnalyticsStore}) {
    ASSERT_FALSE((*m)->Connect());
  }
  SetupDispatcher();
  handler_ = quobe::Dispatch().NewHandlerFunc();
}

void FunctionTableTest::TearDown() {
  // The identifier is empty when SetUp skipped or failed early; the pattern would then be "**" and
  // match every key.
  if (!test_id_.empty() && storage::Store) storage::Store->DeleteScanMatch("*" + test_id_ + "*");
}

Answer FunctionTableTest::Call(const std::string& client, const std::string& name,
                               reflect::Dynamic request) const {
  auto call = reflect::Ptr<quobe::transport::dispatcherRequest>::Make();
  // Function names travel with a leading dot: "Ping" is sent as ".Ping".
  call->Name = "." + name;
  call->Request = std::move(request);
  quobe::transport::Value v = handler_(client, quobe::transport::Value::Of(call));
  const auto* resp = v.As<reflect::Ptr<quobe::transport::dispatcherResponse>>();
  // A missing response becomes an error text, so tests that expect an empty error fail instead of
  // crashing on a null pointer.
  if (!resp || !*resp) return {{}, "no dispatcher response"};
  return {(*resp)->Response, (*resp)->Error};
}

std::string FunctionTableTest::Unique(const std::string& stem) const {
  return stem + "-" + test_id_;
}

std::string FunctionTableTest::SeedSession(const std::string& org, bool hybrid) {
  {
    // The block releases the store's lock before the session is written.
    auto lock = store_->Lock();
    models::OrgData data;
    data.HybridEnabled = hybrid;
    store_->Organizations[org] = data;
  }
  // Depends only on the organisation and the test, so seeding the same organisation twice returns
  // the same key.
  std::string key = Unique("key-" + org);
  EXPECT_FALSE(storage::SessionStorage->SetKey(
      key, R"({"UserData":{"org_id":")" + org + R"(","id":"u1"},"other":1})", 600));
  return key;
}

std::string FunctionTableTest::LoggedIn(const std::string& client, const std::string& org) {
  std::string key = SeedSession(org);
  Answer a = Call(client, "Login", reflect::Dynamic::Of(key));
  EXPECT_EQ(a.error, "");
  EXPECT_TRUE(a.Get<bool>()) << "login of " << client;
  return key;
}

}  // namespace norq::dispatcher::testing
