// The single-node client against real servers: commands, pipelines,
// transactions, authentication, the pool and broken connections.
#include "redis/client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "redis/errors.h"
#include "redis/pubsub.h"
#include "testing_services.h"

namespace norq::redis {
namespace {

using testing::PrivateRedis;

// Options beyond the address keep their defaults, and each test overrides just those it is about.
Options For(const std::string& addr) {
  Options o;
  o.addr = addr;
  return o;
}

// Uses EXPECT because gtest's ASSERT macros need a function returning void. After a failure the
// test goes on with whatever reply it has, usually failing the comparison as well.
Reply MustDo(Client& c, const Command& cmd) {
  Reply r;
  base::Error err = c.Do(cmd, kNoDeadline, &r);
  EXPECT_FALSE(err) << err.Message();
  return r;
}

TEST(Client, CommandsPipelinesAndTransactions) {
  NORQ_REQUIRE_SERVICE(addr, "NORQ_TEST_REDIS_ADDR");
  Client c(For(addr));
  // The explicit length of 4 covers v, CR, LF and NUL. Without it the string would end before the
  // NUL, and the test would not show that values are binary-safe.
  EXPECT_EQ(MustDo(c, {"SET", "h5:client:a", std::string("v\r\n\0", 4)}), Reply::Status("OK"));
  EXPECT_EQ(MustDo(c, {"GET", "h5:client:a"}), Reply::Bulk(std::string("v\r\n\0", 4)));
  EXPECT_TRUE(MustDo(c, {"GET", "h5:client:missing"}).IsNil());

  std::vector<Reply> replies;
  // The DEL clears leftovers on the shared server, so the two INCRs give 1 and 2. The HGET at
  // index 3 fails without stopping the GET at index 4, which reads 2.
  base::Error err = c.Pipeline({{"DEL", "h5:client:n"},
                                {"INCR", "h5:client:n"},
                                {"INCR", "h5:client:n"},
                                {"HGET", "h5:client:n", "f"},
                                {"GET", "h5:client:n"}},
                               kNoDeadline, &replies);
  ASSERT_TRUE(err);  // the HGET on a string fails ...
  EXPECT_NE(err.Message().find("WRONGTYPE"), std::string::npos);
  ASSERT_EQ(replies.size(), 5u);  // ... but every reply is there, in order
  EXPECT_EQ(replies[2], Reply::Integer(2));
  EXPECT_EQ(replies[4], Reply::Bulk("2"));

  // The counter goes from 2 to 3. The result holds one reply per command given, with none for the
  // MULTI, the queueing or the EXEC around them.
  err = c.TxPipeline({{"INCR", "h5:client:n"}, {"GET", "h5:client:n"}}, kNoDeadline, &replies);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(replies, (std::vector<Reply>{Reply::Integer(3), Reply::Bulk("3")}));

  // A command refused while queueing aborts the transaction with its own text.
  err = c.TxPipeline({{"INCR", "h5:client:n"}, {"NOSUCHCOMMAND"}}, kNoDeadline, &replies);
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("unknown command"), std::string::npos) << err.Message();
  // Still 3: the INCR queued before the refused command was not applied.
  EXPECT_EQ(MustDo(c, {"GET", "h5:client:n"}), Reply::Bulk("3"));
  MustDo(c, {"DEL", "h5:client:a", "h5:client:n"});
}

TEST(Client, SelectsTheDatabase) {
  NORQ_REQUIRE_SERVICE(addr, "NORQ_TEST_REDIS_ADDR");
  Options o = For(addr);
  o.db = 3;
  Client c3(o);
  // This client keeps the default database. Its nil reply shows that the key went to database 3
  // and that the selection belongs to the client's own connections.
  Client c0(For(addr));
  MustDo(c3, {"SET", "h5:client:db", "three"});
  EXPECT_TRUE(MustDo(c0, {"GET", "h5:client:db"}).IsNil());
  EXPECT_EQ(MustDo(c3, {"GET", "h5:client:db"}), Reply::Bulk("three"));
  MustDo(c3, {"DEL", "h5:client:db"});
}

TEST(Client, CredentialsCallbackAtEveryNewConnection) {
  PrivateRedis server({"--requirepass", "static-secret"});
  ASSERT_TRUE(server.Ok());
  {
    Options admin = For(server.Addr());
    admin.password = "static-secret";
    Client a(admin);
    // ACL SETUSER switches the user on, gives it two valid passwords and opens all keys and
    // commands to it. Both tokens have to exist up front, because the callback changes from one to
    // the other between connections.
    MustDo(a, {"ACL", "SETUSER", "tok", "on", ">token-1", ">token-2", "~*", "+@all"});
  }
  // The callback captures the counter by reference, so it is declared before the client and
  // outlives it.
  std::atomic<int> calls{0};
  Options o = For(server.Addr());
  o.password = "static-secret";  // must be replaced by the callback's values
  o.max_retries = 0;
  o.credentials = [&](std::string* user, std::string* pass) {
    int n = ++calls;
    // Call 1 yields token-1, call 2 fails and later calls yield token-2. The test thus covers a
    // login, a failed fetch and a recovery with changed credentials.
    if (n == 2) return base::New("token source down");
    *user = "tok";
    *pass = n == 1 ? "token-1" : "token-2";
    return base::Error();
  };
  Client c(o);
  // The static password alone would log in as the default user, so the answer tok shows that the
  // callback's values were used.
  EXPECT_EQ(MustDo(c, {"ACL", "WHOAMI"}), Reply::Bulk("tok"));
  EXPECT_EQ(calls.load(), 1);
  // Kill the connection: the next one asks again; a callback error fails
  // only that attempt.
  MustDo(c, {"CLIENT", "KILL", "USER", "tok", "SKIPME", "no"});
  Reply r;
  base::Error err = c.Do({"PING"}, kNoDeadline, &r);
  // A network error here comes from the killed connection, before the failing callback has been
  // reported. The second PING then has to dial and meets it.
  if (IsNetError(err)) err = c.Do({"PING"}, kNoDeadline, &r);  // it may find the killed conn
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "token source down");
  EXPECT_EQ(MustDo(c, {"ACL", "WHOAMI"}), Reply::Bulk("tok"));
  // A lower bound, because the number of dials depends on how the killed connection is noticed.
  // Three is the least: the first login, the failure and the recovery.
  EXPECT_GE(calls.load(), 3);
}

TEST(Client, WrongPasswordIsTheServersError) {
  PrivateRedis server({"--requirepass", "right"});
  ASSERT_TRUE(server.Ok());
  Options o = For(server.Addr());
  o.password = "wrong";
  Client c(o);
  Reply r;
  // The constructor has no way to return an error, so a refused login shows up as the error of the
  // first command.
  base::Error err = c.Do({"PING"}, kNoDeadline, &r);
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("WRONGPASS"), std::string::npos) << err.Message();
}

TEST(Client, BrokenConnectionIsDiscardedAndRetried) {
  PrivateRedis server;
  ASSERT_TRUE(server.Ok());
  Options o = For(server.Addr());
  o.pool_size = 1;
  Client c(o);
  // The admin needs a client of its own: SKIPME yes spares the connection that issues the KILL, so
  // the one in c's pool is hit.
  Client admin(For(server.Addr()));
  MustDo(c, {"SET", "k", "1"});
  EXPECT_EQ(c.GetPool().Idle(), 1);
  MustDo(admin, {"CLIENT", "KILL", "TYPE", "normal", "SKIPME", "yes"});
  // The pooled connection is dead; the command goes out on a fresh one.
  EXPECT_EQ(MustDo(c, {"GET", "k"}), Reply::Bulk("1"));
  // The dead connection must give its place back. With a pool size of 1, the replacement could not
  // be opened within the limit while the old one still counted.
  EXPECT_EQ(c.GetPool().Open(), 1);

  // With retries off, the dead connection's error is returned, and it is
  // not put back.
  Options once = o;
  once.max_retries = -1;
  Client d(once);
  MustDo(d, {"PING"});
  // This kills the pooled connections of both c and d, but c is not used again.
  MustDo(admin, {"CLIENT", "KILL", "TYPE", "normal", "SKIPME", "yes"});
  Reply r;
  base::Error err = d.Do({"PING"}, kNoDeadline, &r);
  ASSERT_TRUE(err);
  EXPECT_TRUE(IsNetError(err)) << err.Message();
  // Zero shows that the broken connection was closed and its place freed, which lets the next PING
  // dial a new one.
  EXPECT_EQ(d.GetPool().Open(), 0);
  EXPECT_EQ(MustDo(d, {"PING"}), Reply::Status("PONG"));
}

TEST(Client, ServerRestartIsSurvived) {
  PrivateRedis server;
  ASSERT_TRUE(server.Ok());
  Client c(For(server.Addr()));
  MustDo(c, {"PING"});
  // The client keeps its address and its pooled connection, which died with the old server
  // process. The PING below succeeds only if the client notices this and dials again.
  ASSERT_TRUE(server.Restart());
  EXPECT_EQ(MustDo(c, {"PING"}), Reply::Status("PONG"));
}

TEST(Client, ReadTimeoutAndCallerDeadline) {
  NORQ_REQUIRE_SERVICE(addr, "NORQ_TEST_REDIS_ADDR");
  Options o = For(addr);
  o.read_timeout = base::kMillisecond * 100;
  Client c(o);
  Reply r;
  // Nothing is pushed to this key, so the server would hold the call for 5 seconds. The 100 ms
  // read timeout ends it long before.
  base::Error err = c.Do({"BLPOP", "h5:client:never", "5"}, kNoDeadline, &r);
  ASSERT_TRUE(err);
  EXPECT_TRUE(IsTimeout(err)) << err.Message();
  // The timed-out connection is not reused: the next reply is its own.
  EXPECT_EQ(MustDo(c, {"ECHO", "x"}), Reply::Bulk("x"));

  // A separate client with the default read timeout, so that the limit under test is the 50 ms
  // deadline handed to this one call.
  Client slow(For(addr));
  err =
      slow.Do({"BLPOP", "h5:client:never", "5"}, Clock::now() + std::chrono::milliseconds(50), &r);
  EXPECT_TRUE(IsTimeout(err)) << err.Message();
}

TEST(Client, PoolBoundsConnections) {
  NORQ_REQUIRE_SERVICE(addr, "NORQ_TEST_REDIS_ADDR");
  Options o = For(addr);
  o.pool_size = 2;
  Client c(o);
  std::vector<std::thread> ts;
  std::atomic<int> failures{0};
  // Eight threads send 50 PINGs each, 400 in all, over at most two connections. Most threads
  // therefore have to wait for a free one, and none of them may fail.
  for (int t = 0; t < 8; ++t) {
    ts.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        Reply r;
        if (c.Do({"PING"}, kNoDeadline, &r)) ++failures;
      }
    });
  }
  // The threads use c and failures by reference, so all are joined before the counter is read.
  for (auto& t : ts) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_LE(c.GetPool().Open(), 2);

  // A pool whose only connection is busy makes others wait, then time out.
  Options one = For(addr);
  one.pool_size = 1;
  one.pool_timeout = base::kMillisecond * 50;
  Client busy(one);
  std::thread blocker([&] {
    Reply r;
    busy.Do({"BLPOP", "h5:client:never", "1"}, kNoDeadline, &r);
  });
  // The blocker needs time to take the single connection, which it then holds for about a second.
  // The PING starts near 200 ms and gives up near 250 ms, well before the connection is free.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Reply r;
  EXPECT_EQ(busy.Do({"PING"}, kNoDeadline, &r), ErrPoolTimeout);
  // Must come before the end of the scope: the thread uses busy, and destroying a joinable
  // std::thread terminates the program.
  blocker.join();
}

TEST(Client, IdleConnectionsBeyondTheirLifetimeAreReplaced) {
  NORQ_REQUIRE_SERVICE(addr, "NORQ_TEST_REDIS_ADDR");
  Options o = For(addr);
  o.conn_max_idle_time = base::kMillisecond * 50;
  Client c(o);
  // Redis gives each connection an id that it does not reuse, so equal ids mean the same
  // connection and different ids mean a new one.
  const int64_t first = MustDo(c, {"CLIENT", "ID"}).integer;
  EXPECT_EQ(MustDo(c, {"CLIENT", "ID"}).integer, first);  // reused while fresh
  // 120 ms is well past the 50 ms idle limit, so the pooled connection has expired when the next
  // command asks for one.
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_NE(MustDo(c, {"CLIENT", "ID"}).integer, first);
  // The expired connection was removed and not merely passed over, or two would be open.
  EXPECT_EQ(c.GetPool().Open(), 1);
}

TEST(Client, ClosedClientRefusesWork) {
  NORQ_REQUIRE_SERVICE(addr, "NORQ_TEST_REDIS_ADDR");
  Client c(For(addr));
  // Puts a live connection into the pool, so the refusals below come from the closed state and not
  // from a client that has yet to connect.
  MustDo(c, {"PING"});
  ASSERT_FALSE(c.Close());
  Reply r;
  EXPECT_EQ(c.Do({"PING"}, kNoDeadline, &r), ErrClosed);
  EXPECT_EQ(c.Pipeline({{"PING"}}, kNoDeadline, nullptr), ErrClosed);
}

TEST(Client, DialFailureIsClear) {
  // FreePort yields a port on which nothing is expected to listen, so the loopback interface
  // refuses the connection at once and no timeout is involved.
  Options o = For("127.0.0.1:" + std::to_string(testing::FreePort()));
  o.max_retries = 0;
  Client c(o);
  Reply r;
  base::Error err = c.Do({"PING"}, kNoDeadline, &r);
  ASSERT_TRUE(err);
  // The system's own reason has to survive in the message, so that a server that is down can be
  // told from a failed login or a timeout.
  EXPECT_NE(err.Message().find("connection refused"), std::string::npos) << err.Message();
}

}  // namespace
}  // namespace norq::redis
