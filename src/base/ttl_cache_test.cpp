/*
 * Tests the expiring cache with a hand-driven clock, so lifetimes of seconds or hours pass without
 * waiting. Most tests set entries, advance the clock and look at what Get and ItemCount report,
 * with the sweeper switched off by a zero cleanup interval. One test runs the real sweeper thread
 * against the same fake clock.
 */
#include "base/ttl_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace norq::base {
namespace {

using namespace std::chrono_literals;
using Cache = TTLCache<std::string>;

// A clock that moves only when the test says so.
struct FakeClock {
  // Atomic because the sweeper thread reads it while the test advances it.
  std::atomic<Cache::Clock::rep> ticks{0};
  Cache::NowFunc Func() {
    // The function holds a pointer to this clock, so the clock must outlive the cache. The tests
    // declare it first, which destroys it last.
    return [this] { return Cache::Clock::time_point(Cache::Clock::duration(ticks.load())); };
  }
  // Adds nanoseconds as raw ticks, which relies on the clock's tick being one nanosecond.
  void Advance(Duration d) { ticks += d.Nanoseconds(); }
};

TEST(TTLCacheTest, LifetimesByTTL) {
  struct Case {
    const char* name;
    Duration default_expiration;
    Duration ttl;
    bool alive_after_minute;
  };
  const Case cases[] = {
      {"default lifetime", kSecond * 30, kDefaultExpiration, false},
      {"own lifetime beats default", kSecond * 30, kHour, true},
      {"shorter own lifetime", kHour, kSecond, false},
      {"never expires", kSecond, kNoExpiration, true},
      {"other negative ttl never expires", kSecond, Duration(-5), true},
      {"longest lifetime", kSecond, Duration(INT64_MAX), true},
      {"zero default means never", Duration(0), kDefaultExpiration, true},
      {"negative default means never", kNoExpiration, kDefaultExpiration, true},
  };
  for (const Case& c : cases) {
    FakeClock clock;
    // No sweeper runs here, so a miss after the minute can come only from the expiry check in Get.
    Cache cache(c.default_expiration, Duration(0), clock.Func());
    cache.Set("k", "v", c.ttl);
    EXPECT_EQ(cache.Get("k"), "v") << c.name;
    clock.Advance(kMinute);
    EXPECT_EQ(cache.Get("k").has_value(), c.alive_after_minute) << c.name;
  }
}

TEST(TTLCacheTest, ExpiryIsStrictlyAfterLifetime) {
  FakeClock clock;
  Cache cache(kSecond, Duration(0), clock.Func());
  cache.Set("k", "v");
  clock.Advance(kSecond);
  EXPECT_EQ(cache.Get("k"), "v") << "alive at exactly its expiry instant";
  // At exactly 1 s the check now > expires is still false; one nanosecond more makes it true.
  clock.Advance(kNanosecond);
  EXPECT_EQ(cache.Get("k"), std::nullopt);
}

TEST(TTLCacheTest, ExpiredEntriesCountUntilSwept) {
  FakeClock clock;
  Cache cache(kSecond, Duration(0), clock.Func());
  cache.Set("short", "1");
  cache.Set("forever", "2", kNoExpiration);
  clock.Advance(kSecond * 2);
  EXPECT_EQ(cache.Get("short"), std::nullopt);
  // Get reports the miss but does not erase the entry, so both still count until DeleteExpired.
  EXPECT_EQ(cache.ItemCount(), 2u);
  cache.DeleteExpired();
  EXPECT_EQ(cache.ItemCount(), 1u);
  EXPECT_EQ(cache.Get("forever"), "2");
}

TEST(TTLCacheTest, SetReplacesAndRenewsDeleteRemoves) {
  FakeClock clock;
  Cache cache(kSecond * 10, Duration(0), clock.Func());
  cache.Set("k", "old");
  clock.Advance(kSecond * 8);
  // The second Set moves the expiry from 10 s to 18 s, so the entry is still alive at 16 s.
  cache.Set("k", "new");
  clock.Advance(kSecond * 8);
  EXPECT_EQ(cache.Get("k"), "new");
  cache.Delete("k");
  // Deleting an absent key must do nothing.
  cache.Delete("missing");
  EXPECT_EQ(cache.Get("k"), std::nullopt);
  EXPECT_EQ(cache.ItemCount(), 0u);
}

TEST(TTLCacheTest, SweeperRemovesExpiredEntriesAndStopsWithCache) {
  FakeClock clock;
  auto cache = std::make_unique<Cache>(kSecond, kMillisecond, clock.Func());
  cache->Set("k", "v");
  clock.Advance(kMinute);
  // The sweeper waits in real time, though expiry follows the fake clock. Polling ends as soon as
  // the entry is gone and gives up after 5000 sleeps.
  for (int i = 0; i < 5000 && cache->ItemCount() > 0; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(cache->ItemCount(), 0u);
  // The destructor joins the sweeper, so a thread that did not stop would hang the test here.
  cache.reset();
}

TEST(TTLCacheTest, SharedValuesStayShared) {
  auto cache = TTLCache<std::shared_ptr<const std::string>>::New(kMinute, kMinute);
  auto doc = std::make_shared<const std::string>("doc");
  cache->Set("k", doc);
  EXPECT_EQ(cache->Get("k")->get(), doc.get());
}

}  // namespace
}  // namespace norq::base
