// The Redis driver's operations against a real single node and a real
// three-master cluster: the same cases on both, plus the cluster's fan-out.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "redis/errors.h"
#include "temporal/internal/redisv9/redis_v9.h"
#include "temporal/temperr/errors.h"
#include "testing_services.h"

namespace norq::temporal::internal::redisv9 {
namespace {

namespace temperr = ::norq::temporal::temperr;
using base::Background;

// Cuts at each comma and drops empty pieces. For "a,,b" the loop sees starts 0, 2 and 3 and keeps
// "a" and "b"; an empty string makes one pass and gives an empty list.
std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t comma = s.find(',', start);
    // The last piece has no comma after it, so the end of the string stands in. Start then becomes
    // size() + 1, which ends the loop.
    if (comma == std::string::npos) comma = s.size();
    if (comma > start) out.push_back(s.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

// The parameter picks the server kind, and each test gets its own connection and key prefix.
// Assertions that differ between the two kinds read GetParam() again.
class Driver : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const bool cluster = std::string(GetParam()) == "cluster";
    const char* var = cluster ? "NORQ_TEST_REDIS_CLUSTER_ADDRS" : "NORQ_TEST_REDIS_ADDR";
    std::string addrs = redis::testing::ServiceEnv(var);
    if (addrs.empty()) {
      // An unset variable fails the test where services are required and skips it elsewhere. Both
      // macros return from SetUp, leaving db_ null.
      if (redis::testing::ServicesRequired()) FAIL() << var << " is not set";
      GTEST_SKIP() << var << " is not set";
    }
    auto ro = std::make_shared<model::RedisOptions>();
    ro->Addrs = Split(addrs);
    ro->EnableCluster = cluster;
    ASSERT_FALSE(NewRedisV9WithOpts({model::WithRedisConfig(ro)}, &db_));
    // Construction alone does not connect, so the ping makes an unreachable server fail here and
    // not in the middle of a test.
    ASSERT_FALSE(db_->Ping(Background()));
    // The servers are shared, so a random prefix keeps the keys of one test apart from those of
    // other tests and runs. It holds no glob characters, which lets TearDown use it directly in a
    // pattern.
    prefix_ = "h5drv:" + std::to_string(std::random_device{}()) + ":";
  }
  void TearDown() override {
    // TearDown also runs after a skipped or failed SetUp, and ClosedClient resets db_ itself, so
    // there may be no connection to tidy up.
    if (db_) {
      int64_t n;
      db_->DeleteScanMatch(Background(), prefix_ + "*", &n);
      db_->Disconnect(Background());
    }
  }
  // Keys have to go through here, or TearDown's pattern will not find them and they stay on the
  // shared server.
  std::string K(const std::string& name) const { return prefix_ + name; }

  std::shared_ptr<RedisV9> db_;
  std::string prefix_;
};

TEST_P(Driver, GetSetAndMissingKeys) {
  std::string v;
  // A missing key and an empty key name are separate errors: the first is an answer about the
  // data, the second rejects the argument.
  EXPECT_EQ(db_->Get(Background(), K("missing"), &v), temperr::KeyNotFound);
  EXPECT_EQ(db_->Get(Background(), "", &v), temperr::KeyEmpty);
  EXPECT_EQ(db_->Set(Background(), "", "x", {}), temperr::KeyEmpty);
  ASSERT_FALSE(db_->Set(Background(), K("a"), "1", {}));
  ASSERT_FALSE(db_->Get(Background(), K("a"), &v));
  EXPECT_EQ(v, "1");
  bool exists = false;
  ASSERT_FALSE(db_->Exists(Background(), K("a"), &exists));
  EXPECT_TRUE(exists);
  ASSERT_FALSE(db_->Delete(Background(), K("a")));
  ASSERT_FALSE(db_->Exists(Background(), K("a"), &exists));
  EXPECT_FALSE(exists);
}

TEST_P(Driver, TimeToLive) {
  int64_t ttl = 0;
  EXPECT_EQ(db_->TTL(Background(), "", &ttl), temperr::KeyEmpty);
  // The output is written even when the call fails: ttl started at 0 and now holds -2, the value
  // Redis gives for a missing key.
  EXPECT_EQ(ttl, -2);
  ASSERT_FALSE(db_->TTL(Background(), K("missing"), &ttl));
  EXPECT_EQ(ttl, -2);

  ASSERT_FALSE(db_->Set(Background(), K("t"), "v", base::kSecond * 100));
  ASSERT_FALSE(db_->TTL(Background(), K("t"), &ttl));
  // The bound sits ten seconds under the 100 that were set, so a slow run still passes.
  EXPECT_GT(ttl, 90);
  // A zero time-to-live stores without expiry, dropping the earlier one.
  ASSERT_FALSE(db_->Set(Background(), K("t"), "v", {}));
  ASSERT_FALSE(db_->TTL(Background(), K("t"), &ttl));
  // Redis answers -1 for a key that exists without an expiry, as opposed to -2 for no key.
  EXPECT_EQ(ttl, -1);
  // Not whole seconds: PX, so 1.5 s is not rounded to 1 or 2.
  ASSERT_FALSE(db_->Set(Background(), K("t"), "v", base::kMillisecond * 1500));
  redis::Reply r;
  // The driver's TTL counts in seconds, too coarse for this check, so the raw client asks for
  // milliseconds.
  ASSERT_FALSE(db_->Client()->Do({"PTTL", K("t")}, redis::kNoDeadline, &r));
  // Rounding down to 1 s would give at most 1000 here, and rounding up to 2 s would give nearly
  // 2000, so the two bounds exclude both.
  EXPECT_GT(r.integer, 1000);
  EXPECT_LE(r.integer, 1500);

  // EXPIRE: under a second counts as one second; zero removes the key.
  ASSERT_FALSE(db_->Expire(Background(), K("t"), base::kMillisecond * 10));
  ASSERT_FALSE(db_->TTL(Background(), K("t"), &ttl));
  EXPECT_EQ(ttl, 1);
  ASSERT_FALSE(db_->Expire(Background(), K("t"), {}));
  ASSERT_FALSE(db_->TTL(Background(), K("t"), &ttl));
  EXPECT_EQ(ttl, -2);
}

TEST_P(Driver, IncrementAndDecrement) {
  int64_t n = -1;
  ASSERT_FALSE(db_->Increment(Background(), K("n"), &n));
  // Redis treats a missing counter as 0, so the first increment yields 1. The two decrements below
  // then go through 0 to -1, which also shows that negative results come back intact.
  EXPECT_EQ(n, 1);
  ASSERT_FALSE(db_->Decrement(Background(), K("n"), &n));
  ASSERT_FALSE(db_->Decrement(Background(), K("n"), &n));
  EXPECT_EQ(n, -1);
  ASSERT_FALSE(db_->Set(Background(), K("s"), "abc", {}));
  EXPECT_EQ(db_->Increment(Background(), K("s"), &n), temperr::KeyMisstype);
  // A failed call resets the output: n held -1 from the last decrement and is now 0.
  EXPECT_EQ(n, 0);
  EXPECT_EQ(db_->Decrement(Background(), K("s"), &n), temperr::KeyMisstype);
  EXPECT_EQ(db_->Increment(Background(), "", &n), temperr::KeyEmpty);
  // Another type's error is passed on as the server wrote it.
  ASSERT_FALSE(db_->AddMember(Background(), K("set"), "m"));
  base::Error err = db_->Increment(Background(), K("set"), &n);
  ASSERT_TRUE(err);
  // Calling rfind with position 0 tests only the start of the text, so this is a prefix check.
  EXPECT_EQ(err.Message().rfind("WRONGTYPE", 0), 0u) << err.Message();
}

TEST_P(Driver, ConditionalSets) {
  bool stored = false;
  // An unmet condition is not an error. The call succeeds and reports through stored that nothing
  // was written.
  ASSERT_FALSE(db_->SetIfExist(Background(), K("c"), "x", {}, &stored));
  EXPECT_FALSE(stored);
  ASSERT_FALSE(db_->SetIfNotExist(Background(), K("c"), "1", {}, &stored));
  EXPECT_TRUE(stored);
  ASSERT_FALSE(db_->SetIfNotExist(Background(), K("c"), "2", base::kSecond * 10, &stored));
  EXPECT_FALSE(stored);
  ASSERT_FALSE(db_->SetIfExist(Background(), K("c"), "3", base::kSecond * 10, &stored));
  EXPECT_TRUE(stored);
  std::string v;
  ASSERT_FALSE(db_->Get(Background(), K("c"), &v));
  EXPECT_EQ(v, "3");
  int64_t ttl;
  ASSERT_FALSE(db_->TTL(Background(), K("c"), &ttl));
  // The first store of this key set no expiry, so a remaining time above 5 has to come from the
  // ten seconds given later.
  EXPECT_GT(ttl, 5);
  // A fresh key covers the remaining combination, a successful SetIfNotExist that also carries an
  // expiry.
  ASSERT_FALSE(db_->SetIfNotExist(Background(), K("d"), "1", base::kSecond * 10, &stored));
  EXPECT_TRUE(stored);
  EXPECT_EQ(db_->SetIfNotExist(Background(), "", "1", {}, &stored), temperr::KeyEmpty);
  EXPECT_EQ(db_->SetIfExist(Background(), "", "1", {}, &stored), temperr::KeyEmpty);
}

TEST_P(Driver, KeysGetMultiAndFilter) {
  std::vector<std::string> want;
  for (int i = 0; i < 7; ++i) {
    want.push_back(K("k" + std::to_string(i)));
    ASSERT_FALSE(db_->Set(Background(), want.back(), "v" + std::to_string(i), {}));
  }
  // This key lies outside the k* pattern, so the scans below still expect seven keys. It is there
  // for the empty-value case of GetMulti.
  ASSERT_FALSE(db_->Set(Background(), K("empty"), "", {}));
  std::vector<std::string> keys;
  ASSERT_FALSE(db_->Keys(Background(), K("k*"), &keys));
  // A scan promises no order, so both sides are compared as sets.
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()),
            std::set<std::string>(want.begin(), want.end()));

  std::vector<std::optional<std::string>> values;
  ASSERT_FALSE(db_->GetMulti(Background(), {K("k1"), K("nope"), K("k3"), K("empty")}, &values));
  // Results keep the order and length of the request, with a missing key holding its place as
  // nullopt; callers can match values to keys by index.
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0], "v1");
  EXPECT_EQ(values[1], std::nullopt);
  EXPECT_EQ(values[2], "v3");
  // The cluster path reads one key at a time and counts an empty text as
  // absent; MGET keeps it.
  const bool cluster = std::string(GetParam()) == "cluster";
  EXPECT_EQ(values[3], cluster ? std::nullopt : std::optional<std::string>(""));

  std::map<std::string, std::string> kv;
  ASSERT_FALSE(db_->GetKeysAndValuesWithFilter(Background(), K("k*"), &kv));
  EXPECT_EQ(kv.size(), 7u);
  EXPECT_EQ(kv[K("k6")], "v6");
  // The map still holds the seven earlier entries, so finding it empty shows that the call clears
  // old content.
  ASSERT_FALSE(db_->GetKeysAndValuesWithFilter(Background(), K("none*"), &kv));
  EXPECT_TRUE(kv.empty());
}

TEST_P(Driver, GetKeysWithOptsPagesThroughEverything) {
  std::set<std::string> want;
  for (int i = 0; i < 60; ++i) {
    want.insert(K("p" + std::to_string(i)));
    ASSERT_FALSE(db_->Set(Background(), K("p" + std::to_string(i)), "v", {}));
  }
  std::set<std::string> seen;
  std::shared_ptr<model::CursorMap> cursors;  // absent: a new map is made
  model::KeysPage page;
  int calls = 0;
  do {
    // The first call passes a null map, and later calls hand back the one from the previous page,
    // which carries each node's position. The 5 is small against 60 keys so that paging takes
    // several calls.
    ASSERT_FALSE(db_->GetKeysWithOpts(Background(), K("p*"), cursors, 5, &page));
    ASSERT_NE(page.Cursors, nullptr);
    cursors = page.Cursors;
    // SCAN may return a key more than once, and the set absorbs repeats. A page may also be empty
    // before the end, so the loop goes by Continue and not by the number of keys.
    seen.insert(page.Keys.begin(), page.Keys.end());
    // Stops the test if Continue never turns false.
    ASSERT_LT(++calls, 10000);
  } while (page.Continue);
  EXPECT_EQ(seen, want);
  for (const auto& [node, cursor] : *cursors) {
    EXPECT_EQ(node.rfind("Redis<", 0), 0u) << node;
    // In Redis a returned cursor of 0 means that the node's scan is complete.
    EXPECT_EQ(cursor, 0u) << node;
  }
  const bool cluster = std::string(GetParam()) == "cluster";
  // The map has one entry per scanned node: the three masters, or the single server.
  EXPECT_EQ(cursors->size(), cluster ? 3u : 1u);
  ASSERT_FALSE(db_->GetKeysWithOpts(Background(), K("p*"), cursors, 5, &page));
  if (cluster) {
    // Every master is done: nothing is read again.
    EXPECT_TRUE(page.Keys.empty());
    EXPECT_FALSE(page.Continue);
  } else {
    // A single node starts over from the beginning: a scan under way,
    // whose first page may hold none of the matching keys when the server
    // holds many others.
    EXPECT_TRUE(page.Continue || !page.Keys.empty());
  }
}

TEST_P(Driver, DeleteKeysAndScanMatch) {
  int64_t n = -1;
  EXPECT_EQ(db_->DeleteKeys(Background(), {}, &n), temperr::KeyEmpty);
  // The call rejects an empty list and still overwrites n, which started at -1.
  EXPECT_EQ(n, 0);
  for (const char* k : {"x1", "x2", "x3"}) ASSERT_FALSE(db_->Set(Background(), K(k), "v", {}));
  ASSERT_FALSE(db_->DeleteKeys(Background(), {K("x1"), K("x2"), K("x3"), K("x4")}, &n));
  // x4 was never stored, so four names give a count of 3. The names share no hash tag and can fall
  // in different cluster slots, yet the count has to cover them all.
  EXPECT_EQ(n, 3);

  for (int i = 0; i < 25; ++i)
    ASSERT_FALSE(db_->Set(Background(), K("m" + std::to_string(i)), "v", {}));
  // A neighbour under the same prefix but outside m*, to show that the delete stops at its
  // pattern.
  ASSERT_FALSE(db_->Set(Background(), K("other"), "v", {}));
  ASSERT_FALSE(db_->DeleteScanMatch(Background(), K("m*"), &n));
  EXPECT_EQ(n, 25);
  bool exists;
  ASSERT_FALSE(db_->Exists(Background(), K("other"), &exists));
  EXPECT_TRUE(exists);
  ASSERT_FALSE(db_->DeleteScanMatch(Background(), K("m*"), &n));
  // Matching nothing is a success with a count of 0, not an error.
  EXPECT_EQ(n, 0);
}

TEST_P(Driver, Sets) {
  // The leftover entry shows that the output is cleared even when the key is rejected.
  std::vector<std::string> members = {"stale"};
  EXPECT_EQ(db_->Members(Background(), "", &members), temperr::KeyEmpty);
  EXPECT_TRUE(members.empty());
  // A set that does not exist reads as empty without an error.
  ASSERT_FALSE(db_->Members(Background(), K("set"), &members));
  EXPECT_TRUE(members.empty());
  ASSERT_FALSE(db_->AddMember(Background(), K("set"), "a"));
  ASSERT_FALSE(db_->AddMember(Background(), K("set"), "b"));
  bool is = false;
  ASSERT_FALSE(db_->IsMember(Background(), K("set"), "a", &is));
  EXPECT_TRUE(is);
  ASSERT_FALSE(db_->RemoveMember(Background(), K("set"), "a"));
  ASSERT_FALSE(db_->IsMember(Background(), K("set"), "a", &is));
  EXPECT_FALSE(is);
  ASSERT_FALSE(db_->Members(Background(), K("set"), &members));
  EXPECT_EQ(members, std::vector<std::string>{"b"});
  EXPECT_EQ(db_->AddMember(Background(), "", "a"), temperr::KeyEmpty);
  EXPECT_EQ(db_->IsMember(Background(), "", "a", &is), temperr::KeyEmpty);
  EXPECT_EQ(db_->RemoveMember(Background(), "", "a"), temperr::KeyEmpty);
}

TEST_P(Driver, Lists) {
  for (bool pipelined : {false, true}) {
    SCOPED_TRACE(pipelined);
    // Each mode has its own key, so the second pass does not find the first one's list.
    const std::string key = K(pipelined ? "lp" : "l");
    ASSERT_FALSE(db_->Append(Background(), pipelined, key, {"a", "b", "c"}));
    // Values are pushed to the head one at a time, so the last one ends up first: y and then z
    // before a, b, c gives z, y, a, b, c.
    ASSERT_FALSE(db_->Prepend(Background(), pipelined, key, {"y", "z"}));
    // An empty list of values has to succeed and change nothing, although Redis itself refuses a
    // push without values.
    ASSERT_FALSE(db_->Append(Background(), pipelined, key, {}));
    std::vector<std::string> got;
    ASSERT_FALSE(db_->Range(Background(), key, 0, -1, &got));
    EXPECT_EQ(got, (std::vector<std::string>{"z", "y", "a", "b", "c"}));
    int64_t len = 0;
    ASSERT_FALSE(db_->Length(Background(), key, &len));
    EXPECT_EQ(len, 5);
    int64_t removed = 0;
    // As in LREM, a count of 0 removes every match and not just the first few.
    ASSERT_FALSE(db_->Remove(Background(), key, 0, "y", &removed));
    EXPECT_EQ(removed, 1);
  }
  ASSERT_FALSE(db_->AddMember(Background(), K("aset"), "m"));
  for (bool pipelined : {false, true}) {
    // The key holds a set, so the server refuses the push. The error has to reach the caller from
    // the pipelined form too.
    base::Error err = db_->Append(Background(), pipelined, K("aset"), {"1", "2", "3"});
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message().rfind("WRONGTYPE", 0), 0u) << err.Message();
  }
}

TEST_P(Driver, Pop) {
  // A positive stop acts as a count: 2 takes "1" and "2" and leaves four. Zero takes the first
  // element but leaves the list whole, and -1 takes everything.
  struct Case {
    int64_t stop;
    std::vector<std::string> taken, left;
  };
  const std::vector<Case> cases = {
      {0, {"1"}, {"1", "2", "3", "4", "5", "6"}},  // LTRIM 0 -1 keeps everything
      {2, {"1", "2"}, {"3", "4", "5", "6"}},
      {5, {"1", "2", "3", "4", "5"}, {"6"}},
      {-1, {"1", "2", "3", "4", "5", "6"}, {}},
  };
  for (const Case& c : cases) {
    const std::string key = K("pop" + std::to_string(c.stop));
    ASSERT_FALSE(db_->Append(Background(), true, key, {"1", "2", "3", "4", "5", "6"}));
    std::vector<std::string> taken, left;
    ASSERT_FALSE(db_->Pop(Background(), key, c.stop, &taken));
    // Redis deletes a list once its last element goes, so after a stop of -1 this reads a missing
    // key and gets an empty result.
    ASSERT_FALSE(db_->Range(Background(), key, 0, -1, &left));
    EXPECT_EQ(taken, c.taken) << c.stop;
    EXPECT_EQ(left, c.left) << c.stop;
  }
}

TEST_P(Driver, SortedSets) {
  int64_t n = 0;
  ASSERT_FALSE(db_->AddScoredMember(Background(), K("z"), "a", 1.5, &n));
  EXPECT_EQ(n, 1);
  ASSERT_FALSE(db_->AddScoredMember(Background(), K("z"), "b", 1e20, &n));
  ASSERT_FALSE(db_->AddScoredMember(Background(), K("z"), "c", -3, &n));
  ASSERT_FALSE(db_->AddScoredMember(Background(), K("z"), "a", 2, &n));
  EXPECT_EQ(n, 0);  // updated, not added
  std::vector<std::string> members;
  std::vector<double> scores;
  ASSERT_FALSE(
      db_->GetMembersByScoreRange(Background(), K("z"), "-inf", "+inf", &members, &scores));
  // Members come in ascending score order: c at -3, a at 2 after its update from 1.5, b at 1e20.
  // The large score also has to survive the trip through text.
  EXPECT_EQ(members, (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(scores, (std::vector<double>{-3, 2, 1e20}));
  // An opening parenthesis excludes the bound, so c at exactly -3 drops out, while a at exactly 2
  // stays in.
  ASSERT_FALSE(db_->GetMembersByScoreRange(Background(), K("z"), "(-3", "2", &members, &scores));
  EXPECT_EQ(members, std::vector<std::string>{"a"});
  ASSERT_FALSE(db_->RemoveMembersByScoreRange(Background(), K("z"), "-inf", "2", &n));
  // The range takes c at -3 and a at 2, and leaves b.
  EXPECT_EQ(n, 2);
}

TEST_P(Driver, PublishAndSubscribe) {
  auto sub = db_->Subscribe(Background(), {K("chan")});
  std::shared_ptr<model::Message> msg;
  // The confirmation has to arrive before anything is published, because Redis does not keep
  // messages for subscribers that come later.
  ASSERT_FALSE(sub->Receive(Background(), &msg));
  EXPECT_EQ(msg->Type(), "subscription");
  std::string text;
  ASSERT_FALSE(msg->Payload(&text));
  EXPECT_EQ(text, "subscribe");
  int64_t receivers = 0;
  ASSERT_FALSE(db_->Publish(Background(), K("chan"), "hello", &receivers));
  // PUBLISH counts only subscribers on the node that handles it, so on the cluster a 1 also shows
  // that both calls reached the same node.
  EXPECT_EQ(receivers, 1);
  ASSERT_FALSE(sub->Receive(Background(), &msg));
  EXPECT_EQ(msg->Type(), "message");
  ASSERT_FALSE(msg->Channel(&text));
  EXPECT_EQ(text, K("chan"));
  ASSERT_FALSE(msg->Payload(&text));
  EXPECT_EQ(text, "hello");

  // A deadline bounds the wait; the subscription stays usable after it.
  auto [ctx, cancel] = base::WithTimeout(Background(), base::kMillisecond * 50);
  // Nothing has been published since the last message, so this waits until the 50 ms run out.
  base::Error err = sub->Receive(ctx, &msg);
  cancel();
  EXPECT_TRUE(redis::IsTimeout(err)) << err.Message();
  ASSERT_FALSE(db_->Publish(Background(), K("chan"), "again", &receivers));
  ASSERT_FALSE(sub->Receive(Background(), &msg));
  ASSERT_FALSE(msg->Payload(&text));
  EXPECT_EQ(text, "again");
  EXPECT_FALSE(sub->Close());
}

TEST_P(Driver, ClosedClient) {
  auto sub = db_->Subscribe(Background(), {K("closed")});
  ASSERT_FALSE(db_->Disconnect(Background()));
  std::shared_ptr<model::Message> msg;
  // Disconnecting the driver also ends subscriptions opened through it earlier.
  EXPECT_EQ(sub->Receive(Background(), &msg), temperr::ClosedConnection);
  std::vector<std::string> keys;
  EXPECT_EQ(db_->Keys(Background(), "*", &keys), temperr::ClosedConnection);
  int64_t n;
  EXPECT_EQ(db_->DeleteScanMatch(Background(), "*", &n), temperr::ClosedConnection);
  EXPECT_EQ(db_->Publish(Background(), "c", "m", &n), temperr::ClosedConnection);
  model::KeysPage page;
  EXPECT_EQ(db_->GetKeysWithOpts(Background(), "*", nullptr, 10, &page), temperr::ClosedConnection);
  std::string v;
  // The single-key path reports the client's own closed error, matched through base::Is, unlike
  // the ClosedConnection of the calls above.
  EXPECT_TRUE(base::Is(db_->Get(Background(), "k", &v), redis::ErrClosed));
  // Without this, TearDown would try to clean up through the closed connection.
  db_.reset();
}

TEST_P(Driver, CancelledContextSendsNothing) {
  auto [ctx, cancel] = base::WithCancel(Background());
  cancel();
  std::string v;
  // This key was never stored, so a lookup that went ahead would have answered KeyNotFound.
  EXPECT_EQ(db_->Get(ctx, K("a"), &v), base::Canceled);
}

// SetUp compares the value with "cluster" and treats any other as a single node.
INSTANTIATE_TEST_SUITE_P(Redis, Driver, ::testing::Values("single", "cluster"));

}  // namespace
}  // namespace norq::temporal::internal::redisv9
