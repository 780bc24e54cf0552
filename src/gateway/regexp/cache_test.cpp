/*
 * Checks the LRU map first on its own and then through cache and newCacheWithSize. The LRU tests
 * use plain ints and, for expiry, a clock the test moves by hand, so nothing sleeps. The cache
 * tests cover the lookup by kind and which additions reach the reporter.
 */
#include "gateway/regexp/cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway/regexp/lru.h"

namespace norq::gateway::regexp {
namespace {

using std::chrono::milliseconds;

class RecordingReporter : public evictionReporter {
 public:
  void Record(std::string_view name) override { names.emplace_back(name); }
  std::vector<std::string> names;
};

TEST(LRUTest, PushesOutTheLeastRecentlyUsedAndReadsCountAsUse) {
  LRU<int> lru(2, LRU<int>::Clock::duration::zero());
  EXPECT_FALSE(lru.Add("a", 1));
  EXPECT_FALSE(lru.Add("b", 2));
  EXPECT_EQ(lru.Get("a"), 1);    // "b" is now the least recently used
  EXPECT_TRUE(lru.Add("c", 3));  // and goes
  EXPECT_EQ(lru.Get("b"), std::nullopt);
  EXPECT_EQ(lru.Get("a"), 1);
  EXPECT_EQ(lru.Get("c"), 3);
  EXPECT_FALSE(lru.Add("c", 4));  // replacing evicts nothing
  EXPECT_EQ(lru.Get("c"), 4);
  EXPECT_EQ(lru.Len(), 2u);
}

TEST(LRUTest, EntriesExpireAfterTheirTime) {
  LRU<int>::Clock::time_point now{};
  // The map reads time through this lambda, so changing now ages the entries.
  LRU<int> lru(10, milliseconds(5), [&] { return now; });
  lru.Add("a", 1);
  now += milliseconds(4);
  EXPECT_EQ(lru.Get("a"), 1);
  lru.Add("b", 2);
  now += milliseconds(1);
  // "a" is now exactly 5 ms old, which already counts as expired, while "b", added at 4 ms, is 1
  // ms old.
  EXPECT_EQ(lru.Get("a"), std::nullopt);
  EXPECT_EQ(lru.Get("b"), 2);
  EXPECT_EQ(lru.Len(), 1u);
}

TEST(LRUTest, MaximumZeroKeepsNothing) {
  LRU<int> lru(0, LRU<int>::Clock::duration::zero());
  // Nothing is stored, yet Add answers false, since no other entry was pushed out.
  EXPECT_FALSE(lru.Add("a", 1));
  EXPECT_EQ(lru.Get("a"), std::nullopt);
}

TEST(CacheTest, GettersFindOnlyTheirKind) {
  auto c = newCacheWithSize(std::chrono::nanoseconds(0), 10, true, "kinds", nullptr);
  c->add("s", std::string("text"));
  // Storing false shows that a hit on false differs from a miss, which is an empty optional.
  c->add("b", false);
  c->add("l", std::make_shared<const StrSlice>(StrSlice{"x"}));
  c->add("ll", std::make_shared<const StrSliceOfSlices>(StrSliceOfSlices{{"x"}}));
  EXPECT_EQ(c->getString("s"), "text");
  EXPECT_EQ(c->getBool("b"), false);
  EXPECT_EQ(**c->getStrSlice("l"), StrSlice{"x"});
  EXPECT_EQ(**c->getStrSliceOfSlices("ll"), StrSliceOfSlices{{"x"}});
  EXPECT_FALSE(c->getBool("s"));
  EXPECT_FALSE(c->getString("b"));
  EXPECT_FALSE(c->getRegexp("l"));
  EXPECT_FALSE(c->getStrSlice("ll"));
  EXPECT_FALSE(c->getStrSliceOfSlices("missing"));
}

TEST(CacheTest, ReporterHearsEvictionsBySizeOnly) {
  auto reporter = std::make_shared<RecordingReporter>();
  auto c = newCacheWithSize(std::chrono::nanoseconds(0), 2, true, "sized", reporter);
  c->add("a", true);
  c->add("b", true);
  // Replaces a key in a full cache, which must not count as an eviction; only "c" and "d" below
  // each push one out.
  c->add("a", false);
  EXPECT_TRUE(reporter->names.empty());
  c->add("c", true);
  c->add("d", true);
  EXPECT_EQ(reporter->names, (std::vector<std::string>{"sized", "sized"}));
  EXPECT_EQ(c->Len(), 2u);
}

TEST(CacheTest, NegativeMaximumCountsAsZero) {
  auto reporter = std::make_shared<RecordingReporter>();
  auto c = newCacheWithSize(std::chrono::nanoseconds(0), -5, true, "none", reporter);
  c->add("a", true);
  // Had -5 been cast straight to size_t, the entry would have been kept and found here.
  EXPECT_FALSE(c->getBool("a"));
  EXPECT_TRUE(reporter->names.empty());
}

}  // namespace
}  // namespace norq::gateway::regexp
