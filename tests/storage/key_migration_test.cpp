// Key-rotation logins against a Redis that refuses GETDEL, as every server
// before 6.2 does (and managed services that disable commands): a private
// redis-server with the command renamed away answers "ERR unknown command"
// for it. The login still finds the new session through the migration
// record, and the record is read and removed in one step, so it serves one
// login only, however many ask for it at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "internal/storage/temporal/key_error.h"
#include "session/handler.h"
#include "testing_manager_fixture.h"

namespace norq::internal::storage::temporal::testing {
namespace {

using ::norq::redis::testing::PrivateRedis;

models::GroupLoginRequest Login(const std::string& key, const std::string& group) {
  models::GroupLoginRequest r;
  r.UserKey = key;
  r.GroupID = group;
  return r;
}

TEST(KeyMigration, LoginsWithARotatedKeyOnARedisWithoutGETDEL) {
  PrivateRedis server({"--rename-command", "GETDEL", ""});
  ASSERT_TRUE(server.Ok());
  auto sessions =
      MakeManager("vorl-admin-api-", SingleNode(server.Addr()), std::make_shared<ConnectorSlots>());
  ASSERT_FALSE(sessions->Connect());
  redis::Reply refused = Raw(*sessions, {"GETDEL", "vorl-admin-api-anything"});
  ASSERT_TRUE(refused.IsError());
  EXPECT_EQ(refused.str.rfind("ERR unknown command", 0), 0u) << refused.str;

  session::Handler handler(sessions, nullptr);
  ASSERT_FALSE(sessions->SetKey("new-key", R"({"UserData":{"org_id":"o1"}})", 60));
  // The keyspace listener passes the group set name "<org>.<group>".
  ASSERT_FALSE(handler.SetKeyMigrationSession({"old-key", "new-key", "o1.g1"}));

  session::Session s;
  ASSERT_TRUE(handler.GetSession(Login("old-key", "g1"), &s));
  ASSERT_FALSE(s.Migration.IsNil());
  EXPECT_EQ(s.Migration->NewSessionID, "new-key");
  EXPECT_TRUE(s.Data.contains("UserData"));
  std::string left;
  EXPECT_TRUE(IsKeyNotFoundError(sessions->GetKey("migration-g1-old-key", &left)));
  // Consumed: the old key logs in no more.
  EXPECT_FALSE(handler.GetSession(Login("old-key", "g1"), &s));

  for (int round = 0; round < 20; ++round) {
    ASSERT_FALSE(handler.SetKeyMigrationSession({"old-key", "new-key", "g1"}));
    std::atomic<int> found{0};
    std::vector<std::thread> logins;
    for (int i = 0; i < 4; ++i) {
      logins.emplace_back([&] {
        session::Session mine;
        found += handler.GetSession(Login("old-key", "g1"), &mine);
      });
    }
    for (std::thread& t : logins) t.join();
    EXPECT_EQ(found.load(), 1) << "round " << round;
  }
}

}  // namespace
}  // namespace norq::internal::storage::temporal::testing
