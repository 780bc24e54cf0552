/*
 * Tests expiry with a clock moved by hand, and eviction with small and default capacities on the
 * real clock, whose lives of 60 seconds are meant to outlast the test.
 */
#include "session/invalid_key_cache.h"

#include <gtest/gtest.h>

namespace norq::session {
namespace {

using namespace std::chrono_literals;

// The function holds a pointer to this object, so the clock must outlive the cache that uses it.
struct FakeClock {
  InvalidKeyCache::Clock::time_point now{};
  InvalidKeyCache::NowFunc Func() {
    return [this] { return now; };
  }
};

TEST(InvalidKeyCache, EntriesExpireAfterTheirOwnLife) {
  FakeClock clock;
  InvalidKeyCache cache(10, clock.Func());
  cache.Set("short", 5s);
  cache.Set("long", 60s);
  cache.Set("forever", 0s);
  // Lands exactly on the end of "short", which already counts as expired.
  clock.now += 5s;
  EXPECT_FALSE(cache.Get("short"));
  EXPECT_TRUE(cache.Get("long"));
  clock.now += 1h;
  EXPECT_FALSE(cache.Get("long"));
  EXPECT_TRUE(cache.Get("forever"));
  cache.Delete("forever");
  EXPECT_FALSE(cache.Get("forever"));
  EXPECT_EQ(cache.Size(), 0u);
}

TEST(InvalidKeyCache, IsBoundedAndForgetsTheLeastRecentlyUsed) {
  InvalidKeyCache cache(3);
  cache.Set("a", 60s);
  cache.Set("b", 60s);
  cache.Set("c", 60s);
  EXPECT_TRUE(cache.Get("a"));  // b is now the oldest
  cache.Set("d", 60s);
  EXPECT_EQ(cache.Size(), 3u);
  EXPECT_FALSE(cache.Get("b"));
  EXPECT_TRUE(cache.Get("a"));
  EXPECT_TRUE(cache.Get("c"));
  EXPECT_TRUE(cache.Get("d"));
  // Setting a held key again refreshes it without growing the cache.
  cache.Set("c", 60s);
  // The checks above left the order d, c, a; setting c made it c, d, a, so e evicts a.
  cache.Set("e", 60s);
  EXPECT_EQ(cache.Size(), 3u);
  EXPECT_FALSE(cache.Get("a"));
  EXPECT_TRUE(cache.Get("c"));
}

TEST(InvalidKeyCache, DefaultBoundHoldsTheFullProductionSize) {
  InvalidKeyCache cache;
  // Ten keys over the bound push out "0" to "9".
  for (size_t i = 0; i < kInvalidKeyCacheEntries + 10; ++i) cache.Set(std::to_string(i), 60s);
  EXPECT_EQ(cache.Size(), kInvalidKeyCacheEntries);
  EXPECT_FALSE(cache.Get("0"));
  EXPECT_TRUE(cache.Get(std::to_string(kInvalidKeyCacheEntries + 9)));
}

}  // namespace
}  // namespace norq::session
