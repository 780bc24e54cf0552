// Connecting, TLS and reconnection of both MongoDB drivers.
#include <gtest/gtest.h>
#include <pthread.h>

#include <system_error>
#include <thread>

#include "persistent/internal/driver/mgo/mgo_driver.h"
#include "persistent/internal/driver/mongo/life_cycle.h"
#include "persistent/internal/driver/mongo/mongo_driver.h"
#include "testing_services.h"
#include "testing_storage_fixture.h"

namespace norq::persistent::testing {
namespace {

using model::Any;
using model::DBM;

class Connect : public ::testing::TestWithParam<std::string> {};

TEST_P(Connect, TLSWithTheServersCA) {
  NORQ_REQUIRE_SERVICE(url, "NORQ_TEST_MONGO_TLS_URL");
  NORQ_REQUIRE_SERVICE(ca, "NORQ_TEST_MONGO_TLS_CA");
  // mongodb://localhost:PORT/?tls=true
  const std::string port = url.substr(url.rfind(':') + 1, url.find('/', 10) - url.rfind(':') - 1);
  ClientOpts opts;
  opts.Type = GetParam();
  opts.ConnectionString = "mongodb://localhost:" + port + "/norq_persistent_test";
  opts.ConnectionTimeout = 3;
  opts.UseSSL = true;
  opts.SSLCAFile = ca;
  std::shared_ptr<PersistentStorage> store;
  base::Error err = NewPersistentStorage(opts, &store);
  ASSERT_FALSE(err) << err.Message();
  NORQ_EXPECT_OK(store->Ping(base::Context()));

  // Through another host name the chain still verifies when host names
  // may differ, and not otherwise.
  // The certificate names localhost and 127.0.0.1; "127.1" reaches the same
  // address under a name it does not carry.
  opts.ConnectionString = "mongodb://127.1:" + port + "/norq_persistent_test";
  opts.SSLAllowInvalidHostnames = true;
  NORQ_EXPECT_OK(NewPersistentStorage(opts, &store));
  opts.SSLAllowInvalidHostnames = false;
  EXPECT_TRUE(NewPersistentStorage(opts, &store));

  // The system's roots do not trust the test CA.
  opts.ConnectionString = "mongodb://localhost:" + port + "/norq_persistent_test";
  opts.SSLCAFile.clear();
  EXPECT_TRUE(NewPersistentStorage(opts, &store));
  opts.SSLInsecureSkipVerify = true;
  NORQ_EXPECT_OK(NewPersistentStorage(opts, &store));
  // Both relaxations together verify the chain again.
  opts.SSLAllowInvalidHostnames = true;
  EXPECT_TRUE(NewPersistentStorage(opts, &store));
}

TEST_P(Connect, ReconnectsAfterTheServerRestarts) {
  PrivateStandin server;
  if (!server.Error().empty()) {
    if (redis::testing::ServicesRequired()) FAIL() << server.Error();
    GTEST_SKIP() << server.Error();
  }
  ClientOpts opts;
  opts.Type = GetParam();
  opts.ConnectionString = server.URL("norq_reconnect");
  opts.ConnectionTimeout = 2;
  std::shared_ptr<PersistentStorage> store;
  NORQ_ASSERT_OK(NewPersistentStorage(opts, &store));
  Item row;
  row.collection = "items";
  row.Name = "a";
  NORQ_ASSERT_OK(store->Insert(base::Context(), {&row}));

  server.Stop();
  reflect::Slice<Item> got;
  base::Error err = store->Query(base::Context(), &row, &got, DBM{});
  ASSERT_TRUE(err);
  const char* prefix =
      GetParam() == kMgo ? "error reconnecting to mongo: " : "error reconnecting: ";
  EXPECT_EQ(err.Message().rfind(prefix, 0), 0u) << err.Message();
  EXPECT_NE(err.Message().find(" after error: "), std::string::npos) << err.Message();

  ASSERT_TRUE(server.Start());
  // The first operation may meet the dead connection and reconnect; the
  // ones after it run on a working client. The restarted stand-in is empty.
  (void)store->Ping(base::Context());
  err = store->Query(base::Context(), &row, &got, DBM{});
  EXPECT_FALSE(err) << err.Message();
  EXPECT_TRUE(got.empty());
  NORQ_EXPECT_OK(store->Insert(base::Context(), {&row}));
}

TEST_P(Connect, ConnectionErrors) {
  ClientOpts opts;
  opts.Type = GetParam();
  std::shared_ptr<PersistentStorage> store;
  base::Error empty = NewPersistentStorage(opts, &store);
  opts.ConnectionString = "http://h1/db";
  base::Error scheme = NewPersistentStorage(opts, &store);
  EXPECT_EQ(store, nullptr);
  if (GetParam() == kMgo) {
    // The legacy driver leaves both to the client's own parser.
    EXPECT_TRUE(empty);
    EXPECT_TRUE(scheme);
  } else {
    EXPECT_EQ(empty.Message(), "can't connect without connection string");
    EXPECT_EQ(scheme.Message(), "invalid connection string, no prefix found");
  }
}

TEST_P(Connect, CosmosDBIsKnownByItsConnectionString) {
  NORQ_REQUIRE_SERVICE(url, "NORQ_TEST_MONGO_URL");
  ClientOpts opts;
  opts.Type = GetParam();
  // The stand-in under a string that carries Cosmos DB's host label.
  opts.ConnectionString = url + "/norq_persistent_test?appname=acct.cosmos.example";
  std::shared_ptr<PersistentStorage> store;
  NORQ_ASSERT_OK(NewPersistentStorage(opts, &store));
  utils::Info info;
  NORQ_ASSERT_OK(store->GetDatabaseInfo(base::Context(), &info));
  EXPECT_EQ(info.Type, utils::CosmosDB);
}

TEST_P(Connect, CloseEndsTheConnection) {
  NORQ_REQUIRE_SERVICE(url, "NORQ_TEST_MONGO_URL");
  ClientOpts opts;
  opts.ConnectionString = url + "/norq_persistent_test";
  base::Context ctx;
  bool has = false;
  if (GetParam() == kMgo) {
    // The legacy driver forgets its session.
    std::shared_ptr<internal::driver::mgo::mgoDriver> d;
    NORQ_ASSERT_OK(internal::driver::mgo::NewMgoDriver(opts, &d));
    NORQ_ASSERT_OK(d->LifeCycle().Close());
    EXPECT_EQ(d->Ping(ctx).Message(), "session closed");
    EXPECT_EQ(d->HasTable(ctx, "x", &has).Message(), "session closed");
    EXPECT_EQ(d->LifeCycle().Close().Message(), "closing a no connected database");
  } else {
    // The official driver keeps its client, which refuses further work.
    std::shared_ptr<internal::driver::mongo::mongoDriver> d;
    NORQ_ASSERT_OK(internal::driver::mongo::NewMongoDriver(opts, &d));
    NORQ_ASSERT_OK(d->LifeCycle().Close());
    EXPECT_EQ(d->Ping(ctx).Message(), "client is disconnected");
    EXPECT_EQ(d->HasTable(ctx, "x", &has).Message(), "client is disconnected");
  }
  internal::driver::mongo::lifeCycle never(internal::driver::mongo::lifeCycle::Flavor::kOfficial);
  EXPECT_EQ(never.Close().Message(), "closing a no connected database");
}

INSTANTIATE_TEST_SUITE_P(Drivers, Connect,
                         ::testing::Values(std::string(kMongoGo), std::string(kMgo)));

// A replaced pool whose disconnect thread cannot start, the process being
// at its thread limit (made for real here: a default thread stack larger
// than the address space, so that every thread start fails as it does at
// the limit). The process goes on and says why; the pool refuses new work
// at once, and goes with the last operation that still holds it.
TEST(Disconnect, AThreadThatCannotStartLeavesThePoolToItsLastHolder) {
  NORQ_REQUIRE_SERVICE(url, "NORQ_TEST_MONGO_URL");
  using internal::driver::mongo::ClientPool;
  using internal::driver::mongo::lifeCycle;
  const int64_t alive = ClientPool::Alive();
  std::shared_ptr<ClientPool> inUse;
  {
    lifeCycle life(lifeCycle::Flavor::kOfficial);
    ClientOpts opts;
    opts.ConnectionString = url + "/norq_persistent_test";
    NORQ_ASSERT_OK(life.Connect(&opts));
    inUse = life.Current().client;
  }
  ASSERT_EQ(ClientPool::Alive(), alive + 1);

  pthread_attr_t saved, huge;
  ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
  ASSERT_EQ(pthread_attr_init(&huge), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&huge, size_t{1} << 46), 0);
  ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
  bool threadStarted = true;
  try {
    std::thread([] {}).join();
  } catch (const std::system_error&) {
    threadStarted = false;
  }
  ::testing::internal::CaptureStderr();
  internal::driver::mongo::DisconnectInBackground(inUse);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  pthread_setattr_default_np(&saved);
  pthread_attr_destroy(&huge);
  pthread_attr_destroy(&saved);

  EXPECT_FALSE(threadStarted);
  EXPECT_NE(printed.find("error starting disconnection: "), std::string::npos) << printed;
  ClientPool::Lease lease;
  EXPECT_EQ(inUse->Take(base::Context(), &lease).Message(), "client is disconnected");
  EXPECT_EQ(ClientPool::Alive(), alive + 1);
  inUse.reset();
  EXPECT_EQ(ClientPool::Alive(), alive);
}

}  // namespace
}  // namespace norq::persistent::testing
