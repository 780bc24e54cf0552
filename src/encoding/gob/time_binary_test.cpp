#include "encoding/gob/time_binary.h"

#include <gtest/gtest.h>

#include "encoding/gob/testing_records_test.h"

namespace norq::encoding::gob {
namespace {

using testing::Hex;
using testing::Unhex;

// Byte images from Go's Time.MarshalBinary for 2024-01-02 03:04:05.000000006
// in three zones: UTC, +01:00, and -01:00:30 (which needs version 2).
TEST(TimeBinary, MatchesGo) {
  struct Case {
    int64_t unix;
    int32_t offset;
    base::Time::Zone zone;
    const char* hex;
  } cases[] = {
      {1704164645, 0, base::Time::Zone::kUTC, "010000000edd25742500000006ffff"},
      {1704161045, 3600, base::Time::Zone::kFixed, "010000000edd25661500000006003c"},
      {1704168275, -3630, base::Time::Zone::kFixed, "020000000edd25825300000006ffc4e2"},
  };
  for (const auto& c : cases) {
    base::Time t = base::Time::Unix(c.unix, 6);
    if (c.zone != base::Time::Zone::kUTC) t = t.In(c.offset, "");
    std::string out;
    ASSERT_FALSE(AppendTimeBinary(out, t));
    EXPECT_EQ(Hex(out), c.hex);

    base::Time back;
    ASSERT_FALSE(ParseTimeBinary(Unhex(c.hex), back));
    EXPECT_TRUE(back.Equal(t));
    EXPECT_EQ(back.Offset(), c.offset);
    EXPECT_EQ(back.ZoneKind(), c.zone);
  }
}

TEST(TimeBinary, RejectsMalformedData) {
  struct Case {
    const char* hex;
    const char* message;
  } cases[] = {
      {"", "Time.UnmarshalBinary: no data"},
      {"03", "Time.UnmarshalBinary: unsupported version"},
      {"010000000edd25742500000006ff", "Time.UnmarshalBinary: invalid length"},
      {"010000000edd257425ffffffffffff", "Time.UnmarshalBinary: invalid nanoseconds"},
  };
  for (const auto& c : cases) {
    base::Time t;
    auto err = ParseTimeBinary(Unhex(c.hex), t);
    ASSERT_TRUE(err) << c.hex;
    EXPECT_EQ(err.Message(), c.message);
  }
}

}  // namespace
}  // namespace norq::encoding::gob
