/*
 * Checks the text form and time of ULIDs against fixed cases, the counting of a seeded generator
 * with times passed by hand, and the process-wide Make under several threads. Only the Make test
 * reads the real clock.
 */
#include "ulid/ulid.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "base/time.h"

namespace norq::ulid {
namespace {

TEST(ULID, EncodesTimeThenRandomnessInCrockfordBase32) {
  struct Case {
    uint64_t ms;
    std::array<uint8_t, 10> entropy;
    const char* text;
  } cases[] = {
      {0, {}, "00000000000000000000000000"},
      {kMaxTime,
       {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
       "7ZZZZZZZZZZZZZZZZZZZZZZZZZ"},
      // The time of the format's own example.
      {1469918176385, {}, "01ARYZ6S410000000000000000"},
      {1469918176385,
       {0x9a, 0x3b, 0xe4, 0xc2, 0x1d, 0x8f, 0x07, 0x55, 0xaa, 0x01},
       "01ARYZ6S41K8XY9GGXHW3NBAG1"},
      {1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "00000000010000000000000001"},
  };
  // The all-ones ULID starts with 7 and not Z, because 26 characters of 5 bits make 130 and the
  // first one carries just the top 3 of the 128 bits.
  for (const Case& c : cases) {
    const ULID id(c.ms, c.entropy);
    EXPECT_EQ(id.String(), c.text);
    EXPECT_EQ(id.Time(), c.ms);
  }
}

// Whether b is a plus one, as 128-bit numbers.
bool IsNext(const ULID& a, const ULID& b) {
  std::array<uint8_t, 16> bytes = a.Bytes();
  for (size_t i = bytes.size(); i-- > 0;) {
    // A byte that wraps to 0 carries into the one before it, so an ending of 00 ff becomes 01 00;
    // the first byte that does not wrap ends the addition.
    if (++bytes[i] != 0) break;
  }
  return bytes == b.Bytes();
}

TEST(MonotonicGenerator, NeverGoesBackAndCountsUpWithinAMillisecond) {
  MonotonicGenerator gen(42);
  const ULID first = gen.Next(1000);
  const ULID second = gen.Next(1000);
  EXPECT_TRUE(IsNext(first, second));
  EXPECT_EQ(second.Time(), 1000u);
  EXPECT_LT(first.String(), second.String());

  // A later millisecond starts from fresh randomness.
  const ULID later = gen.Next(1001);
  EXPECT_EQ(later.Time(), 1001u);
  EXPECT_FALSE(IsNext(second, later));

  // A clock that steps back keeps the last time and counts on.
  const ULID back = gen.Next(900);
  EXPECT_EQ(back.Time(), 1001u);
  EXPECT_TRUE(IsNext(later, back));
  EXPECT_EQ(gen.Next(1002).Time(), 1002u);
}

TEST(Make, GivesDistinctIncreasingULIDsOfTheCurrentTimeFromManyThreads) {
  const uint64_t before = static_cast<uint64_t>(base::Time::Now().UnixMilli());
  constexpr int kThreads = 4, kEach = 2000;
  // The outer vector gets its full size here and each thread fills only its own list, so no lock
  // is needed.
  std::vector<std::vector<std::string>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&made, t] {
      for (int i = 0; i < kEach; ++i) made[t].push_back(Make().String());
    });
  }
  for (auto& th : threads) th.join();
  std::set<std::string> all;
  for (const auto& list : made) {
    for (size_t i = 0; i < list.size(); ++i) {
      ASSERT_EQ(list[i].size(), kEncodedSize);
      EXPECT_EQ(list[i].find_first_not_of("0123456789ABCDEFGHJKMNPQRSTVWXYZ"), std::string::npos);
      // Threads interleave, so order is checked within one thread's list. The set covers all
      // threads: 4 times 2000 calls must leave 8000 distinct texts.
      if (i > 0) {
        EXPECT_LT(list[i - 1], list[i]);
      }
      all.insert(list[i]);
    }
  }
  EXPECT_EQ(all.size(), size_t{kThreads * kEach});
  const ULID sample = Make();
  const uint64_t after = static_cast<uint64_t>(base::Time::Now().UnixMilli());
  EXPECT_GE(sample.Time(), before);
  EXPECT_LE(sample.Time(), after);
}

}  // namespace
}  // namespace norq::ulid
