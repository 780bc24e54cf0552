// The manager's key-value operations and key namespaces on every kind of
// deployment.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "temporal/temperr/errors.h"
#include "testing_manager_fixture.h"

namespace norq::internal::storage::temporal::testing {
namespace {

using KeyValue = OnEveryDeployment;

// Takes the full key, prefix included, since the command goes to Redis as written. Redis answers
// -1 for a key without expiry and -2 for a missing key, so a lower bound above zero also proves
// that the key exists.
int64_t TTLOf(StorageManager& m, const std::string& raw_key) {
  return Raw(m, {"TTL", raw_key}).integer;
}

// Two managers look at the same deployment: one adds its prefix to each key, the other has an
// empty prefix and so sees the names as Redis stores them.
TEST_P(KeyValue, SetGetAndExpiry) {
  auto m = Manager("vorl-kesp-sessions.");
  auto raw = Manager("");
  std::string c1 = Unique("c1");

  ASSERT_FALSE(m->SetKey(c1, "o1", 86400));
  EXPECT_EQ(Raw(*raw, {"GET", "vorl-kesp-sessions." + c1}).str, "o1");
  // The time-to-live counts down in whole seconds, so the check takes a range: up to 400 seconds
  // may pass between the SET and this read before it fails.
  int64_t ttl = TTLOf(*raw, "vorl-kesp-sessions." + c1);
  EXPECT_GT(ttl, 86000);
  EXPECT_LE(ttl, 86400);
  std::string value;
  ASSERT_FALSE(m->GetKey(c1, &value));
  EXPECT_EQ(value, "o1");

  int64_t exp = 0;
  ASSERT_FALSE(m->GetExp(c1, &exp));
  EXPECT_GT(exp, 86000);

  // A later SET without a time-to-live drops the earlier expiry.
  ASSERT_FALSE(m->SetKey(c1, "o2", 0));
  ASSERT_FALSE(m->GetExp(c1, &exp));
  EXPECT_EQ(exp, -1);

  ASSERT_FALSE(m->SetExp(c1, 100));
  ASSERT_FALSE(m->GetExp(c1, &exp));
  EXPECT_GT(exp, 90);
  // Zero makes Redis remove the key.
  ASSERT_FALSE(m->SetExp(c1, 0));
  // The failure is recognisable in three ways that callers may depend on: the exact message, the
  // KeyError type and IsKeyNotFoundError.
  base::Error err = m->GetKey(c1, &value);
  EXPECT_EQ(err.Message(), "Key not found");
  EXPECT_NE(base::As<KeyError>(err), nullptr);
  EXPECT_TRUE(IsKeyNotFoundError(err));

  // A missing key has no error from TTL: -2.
  ASSERT_FALSE(m->GetExp(c1, &exp));
  EXPECT_EQ(exp, -2);
}

// The prefixes "p-own-" and "p-" keep two copies of x and y apart, so each delete form shows which
// namespace it works on.
TEST_P(KeyValue, DeleteForms) {
  auto m = Manager("p-own-");
  auto raw = Manager("");
  std::string x = Unique("x"), y = Unique("y"), z = Unique("z");
  for (const std::string& k : {x, y, z}) ASSERT_FALSE(m->SetKey(k, "v", 0));
  for (const std::string& k : {x, y}) ASSERT_FALSE(raw->SetKey("p-" + k, "v", 0));

  EXPECT_TRUE(m->DeleteKey(x));
  EXPECT_EQ(Raw(*raw, {"EXISTS", "p-own-" + x}).integer, 0);
  // A missing key deletes fine.
  EXPECT_TRUE(m->DeleteKey(x));

  EXPECT_TRUE(m->DeleteKeys({y, z}));
  EXPECT_EQ(Raw(*raw, {"EXISTS", "p-own-" + y}).integer, 0);
  EXPECT_EQ(Raw(*raw, {"EXISTS", "p-own-" + z}).integer, 0);
  // An empty list is refused by the driver.
  EXPECT_FALSE(m->DeleteKeys({}));

  // The given prefix, not the manager's own.
  EXPECT_TRUE(m->DeleteRawKeys({x, y}, "p-"));
  // Had the manager put its own prefix in front as well, "p-" + x would still exist and EXISTS
  // would answer 1.
  EXPECT_EQ(Raw(*raw, {"EXISTS", "p-" + x}).integer, 0);
  EXPECT_EQ(Raw(*raw, {"EXISTS", "p-" + y}).integer, 0);

  ASSERT_FALSE(raw->SetKey("raw-" + z, "v", 0));
  EXPECT_TRUE(m->DeleteRawKey("raw-" + z));
  EXPECT_EQ(Raw(*raw, {"EXISTS", "raw-" + z}).integer, 0);

  // These keys are written without a prefix but deleted through the manager that has one, so the
  // pattern must be matched against the full stored names.
  std::string stem = Unique("scan");
  for (int i = 0; i < 25; ++i) ASSERT_FALSE(raw->SetKey(stem + "-" + std::to_string(i), "v", 0));
  EXPECT_TRUE(m->DeleteScanMatch(stem + "-*"));
  EXPECT_TRUE(raw->GetKeys(stem).empty());
}

TEST_P(KeyValue, IncrementWithExpire) {
  auto m = Manager("vorl-kesp-cachev5-");
  auto raw = Manager("");
  std::string k = Unique("counter"), full = "vorl-kesp-cachev5-" + k;

  EXPECT_EQ(m->IncrementWithExpire(k, 60), 1);
  int64_t ttl = TTLOf(*raw, full);
  EXPECT_GT(ttl, 50);
  EXPECT_LE(ttl, 60);
  // Raising the expiry to 500 makes a re-arm visible: if the second increment set 60 again, the
  // time-to-live would fall below the 400 checked next.
  ASSERT_FALSE(raw->SetExp(full, 500));
  EXPECT_EQ(m->IncrementWithExpire(k, 60), 2);
  EXPECT_GT(TTLOf(*raw, full), 400) << "a second increment leaves the expiry alone";

  std::string zero = Unique("zero");
  // The result is still 1, the count reached before the key went away, so a positive result does
  // not prove that the counter exists.
  EXPECT_EQ(m->IncrementWithExpire(zero, 0), 1);
  EXPECT_EQ(Raw(*raw, {"EXISTS", "vorl-kesp-cachev5-" + zero}).integer, 0)
      << "EXPIRE 0 removes the new counter";

  m->Decrement(k);
  EXPECT_EQ(Raw(*raw, {"GET", full}).str, "1");
}

TEST_P(KeyValue, IncrementWithExpireFailuresChangeNothing) {
  LogCapture logs;
  auto m = Manager("");
  // A number of seconds this large overflows when Redis turns it into milliseconds, so INCR
  // succeeds and only the EXPIRE after it is refused.
  constexpr int64_t kTooLong = std::numeric_limits<int64_t>::max();

  // Redis refuses the expiry: the counter it would have created is gone
  // again rather than left without expiry.
  std::string fresh = Unique("fresh");
  // A result of 0 stands for failure here, where a first successful increment gives 1.
  EXPECT_EQ(m->IncrementWithExpire(fresh, kTooLong), 0);
  EXPECT_EQ(Raw(*m, {"EXISTS", fresh}).integer, 0);
  EXPECT_TRUE(logs.Contains("Error trying to set expire:"));

  // A counter at 0 that the increment brings to 1 goes back to 0.
  std::string at_zero = Unique("at-zero");
  // Reaching 1 does not prove that the increment created the key. An undo that deleted every
  // counter at 1 would lose this one, and GET would no longer answer "0".
  ASSERT_FALSE(m->SetKey(at_zero, "0", 0));
  EXPECT_EQ(m->IncrementWithExpire(at_zero, kTooLong), 0);
  EXPECT_EQ(Raw(*m, {"GET", at_zero}).str, "0");
  EXPECT_EQ(Raw(*m, {"TTL", at_zero}).integer, -1);

  // Here the increment itself fails, because "abc" is not an integer, so there is nothing to undo
  // and the text must stay as it was.
  std::string text = Unique("text");
  ASSERT_FALSE(m->SetKey(text, "abc", 0));
  EXPECT_EQ(m->IncrementWithExpire(text, 60), 0);
  EXPECT_EQ(Raw(*m, {"GET", text}).str, "abc");
  EXPECT_TRUE(logs.Contains("Error trying to increment value:"));
}

// Despite the name, SetHash writes a plain string holding JSON: the GET below would answer with a
// type error on a real Redis hash. Values is never assigned, so it is written as null and not as
// an empty array.
TEST_P(KeyValue, HashAsJSONAndRollingWindow) {
  auto m = Manager("vorl-admin-api-");
  std::string k = Unique("migration");
  models::KeysValuesPair record;
  record.Keys = reflect::Slice<std::string>{"a"};
  ASSERT_FALSE(m->SetHash(k, record, 3600));
  auto raw = Manager("");
  EXPECT_EQ(Raw(*raw, {"GET", "vorl-admin-api-" + k}).str, R"({"Keys":["a"],"Values":null})");
  EXPECT_GT(Raw(*raw, {"TTL", "vorl-admin-api-" + k}).integer, 3500);

  std::string text;
  ASSERT_FALSE(m->GetAndDeleteHash(k, &text));
  EXPECT_EQ(text, R"({"Keys":["a"],"Values":null})");
  // The second call finds nothing, which proves that the first one removed the record as well as
  // reading it.
  base::Error err = m->GetAndDeleteHash(k, &text);
  EXPECT_TRUE(base::Is(err, norq::temporal::temperr::KeyNotFound));
  EXPECT_TRUE(IsKeyNotFoundError(err));

  EXPECT_EQ(m->SetRollingWindow(k, 10, 10), 0);
}

// Every namespace of the process: keys are stored under the prefix, read
// back without it by GetKeys and GetKeysWithOpts, and with it by
// GetKeysAndValues.
TEST_P(KeyValue, Namespaces) {
  const char* prefixes[] = {"", "vorl-admin-api-", "vorl-kesp-cachev5-", "vorl-kesp-sessions.",
                            "analytics-"};
  auto raw = Manager("");
  for (const char* prefix : prefixes) {
    SCOPED_TRACE(std::string("prefix \"") + prefix + "\"");
    auto m = Manager(prefix);
    std::string stem = Unique("ns");
    // Stored out of order on purpose, so that a sorted result cannot come from the order of
    // insertion.
    std::vector<std::string> keys = {stem + "-b", stem + "-a", stem + "-c"};
    for (const std::string& k : keys) ASSERT_FALSE(m->SetKey(k, "v" + k, 0));
    for (const std::string& k : keys) {
      EXPECT_EQ(Raw(*raw, {"GET", prefix + k}).str, "v" + k);
    }
    std::vector<std::string> want = keys;
    std::sort(want.begin(), want.end());

    std::vector<std::string> got = m->GetKeys(stem);
    // GetKeys is sorted here before comparing, while the keys of GetKeysAndValuesWithFilter are
    // compared as they come: that call must return them in order.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);

    // The empty filter: every key of the namespace, ours among them.
    std::vector<std::string> all = m->GetKeys("");
    for (const std::string& k : keys) {
      EXPECT_NE(std::find(all.begin(), all.end(), k), all.end()) << k;
    }

    auto pair = m->GetKeysAndValuesWithFilter(stem);
    ASSERT_NE(pair, nullptr);
    std::vector<std::string> full;
    for (const std::string& k : want) full.push_back(prefix + k);
    EXPECT_EQ(std::vector<std::string>(pair->Keys.begin(), pair->Keys.end()), full);
    EXPECT_EQ(pair->Values.size(), 3u);
    // Keys and Values are matched by index: the first key in order ends in "-a", so the first
    // value must be "v" followed by that same key.
    EXPECT_EQ(pair->Values[0], "v" + want[0]);

    // Without a filter other tests' keys may be present too, above all under the empty prefix, so
    // only the order is checked and not the number.
    auto every = m->GetKeysAndValues();
    ASSERT_NE(every, nullptr);
    EXPECT_TRUE(std::is_sorted(every->Keys.begin(), every->Keys.end()));

    EXPECT_TRUE(m->DeleteKeys(keys));
  }
}

TEST_P(KeyValue, GetKeysWithOptsPagesThroughEveryNode) {
  auto m = Manager("vorl-kesp-cachev5-");
  std::string stem = Unique("page");
  std::vector<std::string> want;
  for (int i = 0; i < 25; ++i) {
    want.push_back(stem + "-" + std::to_string(i));
    ASSERT_FALSE(m->SetKey(want.back(), "v", 0));
  }
  std::sort(want.begin(), want.end());

  std::vector<std::string> got;
  // The map starts empty and carries the scan position from one page to the next, so the same one
  // must be passed in every round.
  auto cursor = std::make_shared<std::map<std::string, uint64_t>>();
  // The limit keeps a scan that never reports its end from hanging the test. A page without keys
  // is no end either: only Continue tells.
  for (int page = 0; page < 1000; ++page) {
    models::KeysCursorPair pair;
    ASSERT_FALSE(m->GetKeysWithOpts(base::Background(), stem, cursor, 5, &pair));
    EXPECT_EQ(pair.Cursor, cursor) << "the caller's map, updated in place";
    got.insert(got.end(), pair.Keys.begin(), pair.Keys.end());
    if (!pair.Continue) break;
  }
  std::sort(got.begin(), got.end());
  // A Redis SCAN may return a key more than once, so repeats are dropped before comparing.
  got.erase(std::unique(got.begin(), got.end()), got.end());
  EXPECT_EQ(got, want);

  // Cancelled before the call, so the scan must fail at once and leave the pair without keys.
  auto [ctx, cancel] = base::WithCancel(base::Background());
  cancel();
  models::KeysCursorPair pair;
  EXPECT_TRUE(m->GetKeysWithOpts(ctx, stem, nullptr, 5, &pair)) << "the caller's context is used";
  EXPECT_TRUE(pair.Keys.empty());
}

// A key that holds a list reads as absent, also on a cluster, whose GETs
// of it fail.
TEST_P(KeyValue, GetMultiReadsTextsInOrder) {
  auto m = Manager("p-multi-");
  const std::string text = Unique("text");
  const std::string list = Unique("list");
  const std::string missing = Unique("missing");
  ASSERT_FALSE(m->SetKey(text, "v1", 60));
  m->AppendToList(list, "item");
  std::vector<std::optional<std::string>> values;
  // The result has one entry for each requested key, at the same position: a missing key and a
  // list give nullopt, and the text asked for twice gives "v1" twice.
  ASSERT_FALSE(m->GetMulti({missing, text, list, text}, &values));
  EXPECT_EQ(values,
            (std::vector<std::optional<std::string>>{std::nullopt, "v1", std::nullopt, "v1"}));
  EXPECT_TRUE(m->DeleteKeys({text, list}));
}

TEST_P(KeyValue, KeysInLogLinesAreMasked) {
  LogCapture logs;
  auto masked = Manager("");
  auto shown = Manager("", /*key_logging=*/true);
  std::string value;
  // The keys are all missing, so each read logs its start and its failure. "zz-abcdef" keeps its
  // last four characters, while "abc" is too short for that and becomes "--".
  masked->GetKey("zz-abcdef", &value);
  masked->GetKey("abc", &value);
  shown->GetKey("zz-whole", &value);

  EXPECT_TRUE(logs.Contains("[STORE] Getting WAS: ****cdef"));
  EXPECT_TRUE(logs.Contains("[STORE] Getting WAS: --"));
  EXPECT_TRUE(logs.Contains("Input key was: ****cdef"));
  // The unmasked manager reads a different key, so it cannot put this one in the log.
  EXPECT_FALSE(logs.Contains("zz-abcdef"));
  EXPECT_TRUE(logs.Contains("[STORE] Getting WAS: zz-whole"));
  EXPECT_TRUE(logs.Contains("Error trying to get value:key not found"));
}

// Runs each test above once per deployment kind and names the runs after it, so a failure shows
// which kind broke.
INSTANTIATE_TEST_SUITE_P(Deployments, KeyValue,
                         ::testing::Values(Deployment::kSingle, Deployment::kCluster,
                                           Deployment::kSentinel),
                         [](const auto& info) { return DeploymentName(info.param); });

}  // namespace
}  // namespace norq::internal::storage::temporal::testing
