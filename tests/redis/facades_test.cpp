// The facade constructors over a connection, and what a connection sends
// when it authenticates.
#include <gtest/gtest.h>

#include <functional>

#include "redis/client.h"
#include "temporal/flusher/new_flusher.h"
#include "temporal/internal/redisv9/redis_v9.h"
#include "temporal/keyvalue/new_key_value.h"
#include "temporal/list/new_list.h"
#include "temporal/queue/new_queue.h"
#include "temporal/set/new_set.h"
#include "temporal/temperr/errors.h"
#include "testing_services.h"

namespace norq::temporal {
namespace {

using internal::redisv9::ClientHandle;
using internal::redisv9::RedisV9;

// A connector of the test's own: a chosen type and, optionally, a handle.
class FakeConnector final : public model::Connector {
 public:
  FakeConnector(std::string type, ClientHandle handle)
      : type_(std::move(type)), handle_(std::move(handle)) {}
  // The target has to hold a ClientHandle*. The pointer form of any_cast gives null for any other
  // type, and then, as when there is no handle to give, the result is false and nothing is
  // written.
  bool As(const std::any& target) override {
    auto* const* h = std::any_cast<ClientHandle*>(&target);
    if (h == nullptr || !handle_) return false;
    **h = handle_;
    return true;
  }
  base::Error Disconnect(const base::Context&) override { return {}; }
  base::Error Ping(const base::Context&) override { return {}; }
  std::string Type() override { return type_; }

 private:
  std::string type_;
  ClientHandle handle_;
};

using Factory = std::function<base::Error(std::shared_ptr<model::Connector>)>;

// The constructors differ in the interface they fill in, so this wraps each one as a Factory that
// keeps only the error. That lets a single table drive them all.
template <class I, class F>
Factory Make(F f) {
  return [f](std::shared_ptr<model::Connector> c) {
    std::shared_ptr<I> out;
    base::Error err = f(std::move(c), &out);
    // Checks on every call that success comes with an object and failure leaves the output null.
    EXPECT_EQ(err.IsNil(), out != nullptr);
    return err;
  };
}

TEST(Facades, ConstructorsCheckTheConnector) {
  const std::vector<std::pair<const char*, Factory>> factories = {
      {"NewKeyValue", Make<model::KeyValue>(keyvalue::NewKeyValue)},
      {"NewSet", Make<model::Set>(set::NewSet)},
      {"NewList", Make<model::List>(list::NewList)},
      {"NewQueue", Make<model::Queue>(queue::NewQueue)},
      {"NewFlusher", Make<model::Flusher>(flusher::NewFlusher)},
  };
  redis::Options o;
  ClientHandle handle = std::make_shared<redis::Client>(o);
  struct Case {
    const char* name;
    std::shared_ptr<model::Connector> connector;
    base::Error want;
  };
  // Each case isolates one check. "Other type" carries a usable handle, so only its type name can
  // get it rejected, while "no client" has the right name but its As returns false.
  const std::vector<Case> cases = {
      {"absent", nullptr, temperr::InvalidConnector},
      {"other type", std::make_shared<FakeConnector>("mongo", handle), temperr::InvalidHandlerType},
      {"no client", std::make_shared<FakeConnector>("redisv9", nullptr), temperr::InvalidConnector},
      {"usable", std::make_shared<FakeConnector>("redisv9", handle), {}},
  };
  for (const auto& [fname, factory] : factories) {
    for (const Case& c : cases) {
      EXPECT_EQ(factory(c.connector), c.want) << fname << ": " << c.name;
    }
  }
}

TEST(Facades, ShareTheConnectionsClient) {
  auto ro = std::make_shared<model::RedisOptions>();
  std::shared_ptr<RedisV9> conn;
  ASSERT_FALSE(internal::redisv9::NewRedisV9WithOpts({model::WithRedisConfig(ro)}, &conn));
  std::shared_ptr<model::KeyValue> kv;
  ASSERT_FALSE(keyvalue::NewKeyValue(conn, &kv));
  // The cast looks behind the interface to reach the client and connector that the facade holds.
  auto* driver = dynamic_cast<RedisV9*>(kv.get());
  ASSERT_NE(driver, nullptr);
  // The same client object is expected, so a facade adds no second set of connections, and closing
  // the connection affects it too.
  EXPECT_EQ(driver->Client(), conn->Client());
  EXPECT_EQ(driver->Connector(), conn);
  // As leaves any other target alone.
  int other = 7;
  // An int* and a plain string are both something other than a ClientHandle*, so As has to refuse
  // them.
  EXPECT_FALSE(conn->As(std::any(&other)));
  EXPECT_FALSE(conn->As(std::any(std::string("x"))));
}

TEST(Facades, UnknownClientKindFailsMultiNodeWork) {
  // A handle that is neither a single-node nor a cluster client.
  class Other final : public redis::UniversalClient {
   public:
    base::Error Do(const redis::Command&, redis::Deadline, redis::Reply*) override { return {}; }
    base::Error Pipeline(const std::vector<redis::Command>&, redis::Deadline,
                         std::vector<redis::Reply>*) override {
      return {};
    }
    base::Error TxPipeline(const std::vector<redis::Command>&, redis::Deadline,
                           std::vector<redis::Reply>*) override {
      return {};
    }
    std::shared_ptr<redis::PubSub> Subscribe(const std::vector<std::string>&) override {
      return nullptr;
    }
    base::Error Close() override { return {}; }
  };
  RedisV9 db(nullptr, std::make_shared<Other>());
  const base::Context bg = base::Background();
  std::vector<std::string> keys;
  // Work that may span nodes depends on which kind of client it has, so an unfamiliar one is
  // refused. An empty result would look like a real answer.
  EXPECT_EQ(db.Keys(bg, "*", &keys), temperr::InvalidRedisClient);
  std::vector<std::optional<std::string>> values;
  EXPECT_EQ(db.GetMulti(bg, {"a"}, &values), temperr::InvalidRedisClient);
  model::KeysPage page;
  EXPECT_EQ(db.GetKeysWithOpts(bg, "*", nullptr, 1, &page), temperr::InvalidRedisClient);
  // The page gets a cursor map even on failure, so a caller can read it without a null check.
  EXPECT_NE(page.Cursors, nullptr);
  int64_t n;
  EXPECT_EQ(db.DeleteKeys(bg, {"a"}, &n), temperr::InvalidRedisClient);
  EXPECT_EQ(db.DeleteScanMatch(bg, "*", &n), temperr::InvalidRedisClient);
  // FlushAll reports an unfamiliar client with a different error from the calls above, and gives
  // the same one when there is no client.
  EXPECT_EQ(db.FlushAll(bg), temperr::InvalidHandlerType);
  RedisV9 none(nullptr, nullptr);
  EXPECT_EQ(none.FlushAll(bg), temperr::InvalidHandlerType);
  std::string v;
  // Even a single-key call has to turn a missing client into an error.
  EXPECT_EQ(none.Get(bg, "k", &v), temperr::InvalidRedisClient);
}

TEST(Facades, CredentialsProviderReplacesTheConfiguredPassword) {
  // The test changes the default user's password, which would lock other tests out of a shared
  // server.
  redis::testing::PrivateRedis server({"--requirepass", "configured"});
  ASSERT_TRUE(server.Ok());
  {
    // The block ends the admin client before the driver is set up. Its command drops the existing
    // password and adds the one the provider will supply.
    redis::Options admin;
    admin.addr = server.Addr();
    admin.password = "configured";
    redis::Client a(admin);
    redis::Reply r;
    ASSERT_FALSE(
        a.Do({"ACL", "SETUSER", "default", "resetpass", ">iam-token"}, redis::kNoDeadline, &r));
  }
  auto ro = std::make_shared<model::RedisOptions>();
  ro->Addrs = {server.Addr()};
  ro->Password = "configured";  // no longer valid: sending it would fail
  // Counts the provider's calls, to show when credentials are fetched.
  int calls = 0;
  std::shared_ptr<RedisV9> db;
  ASSERT_FALSE(internal::redisv9::NewRedisV9WithOpts(
      {model::WithRedisConfig(ro),
       model::WithCredentialsProvider([&](const base::Context&, std::string* u, std::string* p) {
         ++calls;
         *u = "default";
         *p = "iam-token";
         return base::Error();
       })},
      &db));
  EXPECT_EQ(calls, 0);  // nothing connects at construction
  // The first command opens the connection, and only then is the provider asked. The ping succeeds
  // only if its password is sent in place of the configured one.
  ASSERT_FALSE(db->Ping(base::Background()));
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace norq::temporal
