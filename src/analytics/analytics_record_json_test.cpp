// The record's JSON wire form against goldens written by Go's
// encoding/json (tools/analyticsgold), both ways.
#include <gtest/gtest.h>

#include "analytics/analytics_record.h"
#include "analytics/testing_golden_test.h"
#include "analytics/testing_records_test.h"
#include "encoding/json/decode.h"
#include "encoding/json/encode.h"

namespace norq::analytics {
namespace {

using testing::Golden;

TEST(AnalyticsRecordJSONTest, EncodesAsGo) {
  struct Case {
    const char* golden;
    AnalyticsRecord record;
  } cases[] = {
      {"record_zero.json", AnalyticsRecord{}},
      {"record_full.json", testing::FullRecord()},
      {"record_network_only.json", testing::NetworkOnlyRecord()},
  };
  // The comparison is of whole strings, so key order, escaping and number format count as well as
  // the values.
  for (const auto& c : cases) {
    std::string out;
    ASSERT_FALSE(encoding::json::Marshal(c.record, &out)) << c.golden;
    EXPECT_EQ(out, Golden(c.golden)) << c.golden;
  }
}

TEST(AnalyticsRecordJSONTest, DecodesWireFormsAsGo) {
  for (const char* name : {"wire_mixed_case", "wire_empty", "record_full", "record_zero"}) {
    // A name with its own ".in.json" golden decodes that input. Where Golden gives an empty string
    // for it, the expected output serves as input too, and the case becomes a round trip.
    std::string in_name = std::string(name) + ".in.json";
    std::string input = Golden(in_name);
    if (input.empty()) input = Golden(std::string(name) + ".json");
    AnalyticsRecord r;
    ASSERT_FALSE(encoding::json::Unmarshal(input, &r)) << name;
    std::string out;
    ASSERT_FALSE(encoding::json::Marshal(r, &out)) << name;
    EXPECT_EQ(out, Golden(std::string(name) + ".json")) << name;
  }
}

TEST(AnalyticsRecordJSONTest, KeepsTheUTCOffsetAndNanoseconds) {
  AnalyticsRecord r;
  ASSERT_FALSE(encoding::json::Unmarshal(Golden("record_full.json"), &r));
  // The offset is in seconds: 9000 is two and a half hours, the +0230 zone of the full record.
  EXPECT_EQ(r.TimeStamp.Offset(), 9000);
  EXPECT_EQ(r.TimeStamp.Nanosecond(), 120000000);
  // Nine nines would be lost by any step that kept only milliseconds or microseconds.
  EXPECT_EQ(r.ExpireAt.Nanosecond(), 999999999);
  EXPECT_TRUE(r.CollectionName.empty());
  EXPECT_TRUE(r.id.empty());
}

TEST(AnalyticsRecordJSONTest, WrongValueTypeIsAnError) {
  AnalyticsRecord r;
  // A quoted number is a string on the wire and is not converted for an integer field.
  EXPECT_TRUE(encoding::json::Unmarshal(R"({"response_code":"200"})", &r));
}

}  // namespace
}  // namespace norq::analytics
