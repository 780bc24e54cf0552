/*
 * Holds ReadableDuration to Go's behaviour using golden files, for encoding and for decoding, and
 * checks the unit accessors by table. Decoding is tested twice: by calling UnmarshalJSON on raw
 * tokens, and through the JSON decoder, to show that its errors and lenient zeros come through
 * unchanged.
 */
#include "gateway/apidef/readable_duration.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "gateway/apidef/testing_golden.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef {
namespace {

// What Go's encoding/json writes for the edge values listed in the golden
// program, in the same order.
TEST(ReadableDurationTest, EncodesAsGoDoes) {
  const int64_t kMax = INT64_MAX;
  reflect::Slice<ReadableDuration> edges;
  // The values sit on unit boundaries (999 and 1000 ns), skip units (3605000000000 is "1h5s"),
  // carry a sign, or reach the limits of the range.
  for (int64_t ns :
       {int64_t(0), int64_t(1), int64_t(999), int64_t(1000), int64_t(1001000), int64_t(90000000000),
        int64_t(1500000000), int64_t(3600000000000), int64_t(3605000000000), int64_t(7200000000000),
        int64_t(-1500000000), int64_t(-1), int64_t(360000000000000000), kMax, -kMax}) {
    edges.push_back(ReadableDuration(ns));
  }
  std::string out;
  ASSERT_FALSE(encoding::json::Marshal(edges, &out));
  EXPECT_EQ(out, testing::ReadTestdata("readable_duration_encode.json"));

  reflect::Slice<ReadableDuration> back;
  // Reading the text back must give the same counts, so the encoding loses nothing even at the
  // extremes.
  ASSERT_FALSE(encoding::json::Unmarshal(out, &back));
  EXPECT_EQ(back, edges);
}

struct DecodeCase {
  std::string In;
  int64_t Ns = 0;
  std::string Err;
};
NORQ_RECORD(DecodeCase, "main", (In, R"(json:"in")"), (Ns, R"(json:"ns")"), (Err, R"(json:"err")"));

// Each token goes to UnmarshalJSON directly, as the golden program did with
// Go's strconv.Unquote and time.ParseDuration; a failure keeps the prior -7.
TEST(ReadableDurationTest, DecodesEveryTokenAsGoDoes) {
  reflect::Slice<DecodeCase> cases;
  ASSERT_FALSE(
      encoding::json::Unmarshal(testing::ReadTestdata("readable_duration_decode.json"), &cases));
  // An empty golden list would let the loop below pass without testing anything.
  ASSERT_FALSE(cases.empty());
  for (const DecodeCase& c : cases) {
    // A nonzero start tells a value left alone (-7) from one reset to 0.
    ReadableDuration d(-7);
    base::Error err = d.UnmarshalJSON(c.In);
    EXPECT_EQ(err ? err.Message() : "", c.Err) << c.In;
    EXPECT_EQ(d.ns, c.Ns) << c.In;
  }
}

TEST(ReadableDurationTest, InsideARecordANumberFailsAndUnparsableTextIsZero) {
  struct Case {
    std::string json;
    bool fails;
    int64_t ns;
  };
  // Text that is quoted but unparsable overwrites the 5 with 0; an unquoted number or null is an
  // error and keeps the 5.
  for (const Case& c : {Case{R"("10s")", false, 10000000000}, Case{R"("abc")", false, 0},
                        Case{"30", true, 5}, Case{"null", true, 5}}) {
    ReadableDuration d(5);
    base::Error err = encoding::json::Unmarshal(c.json, &d);
    EXPECT_EQ(bool(err), c.fails) << c.json;
    if (err) {
      EXPECT_EQ(err.Message(), "error while parsing duration");
    }
    EXPECT_EQ(d.ns, c.ns) << c.json;
  }
}

TEST(ReadableDurationTest, UnitAccessorsRoundAndTruncate) {
  struct Case {
    int64_t ns;
    double seconds, ceil;
    int64_t ms, us;
  };
  // Rounding differs per accessor: -1500000 ns is -0.0015 s, so the floor is -1 and the ceiling is
  // negative zero, which compares equal to 0, while milliseconds truncate from -1.5 to -1. A mere
  // 999 ns already rounds up to 1 second.
  for (const Case& c : {
           Case{1900000000, 1, 2, 1900, 1900000},
           Case{-1500000, -1, -0.0, -1, -1500},
           Case{-1900000000, -2, -1, -1900, -1900000},
           Case{2000000000, 2, 2, 2000, 2000000},
           Case{999, 0, 1, 0, 0},
       }) {
    ReadableDuration d(c.ns);
    EXPECT_EQ(d.Seconds(), c.seconds) << c.ns;
    EXPECT_EQ(d.SecondsCeil(), c.ceil) << c.ns;
    EXPECT_EQ(d.Milliseconds(), c.ms) << c.ns;
    EXPECT_EQ(d.Microseconds(), c.us) << c.ns;
    EXPECT_EQ(d.Nanoseconds(), c.ns);
  }
}

}  // namespace
}  // namespace norq::gateway::apidef
