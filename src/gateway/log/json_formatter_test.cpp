/*
 * Compares whole formatted lines, line feed included, with expected text, both for the formatter
 * that NewFormatter("json") returns and for ones set up by hand. The formatter writes local time,
 * so tests that print a time pin the zone first. The last test expects errors instead of lines.
 */
#include "gateway/log/json_formatter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "gateway/log/log.h"
#include "gateway/log/testing_capture_test.h"

namespace norq::gateway::log {
namespace {

using logger::Fields;
using logger::Level;
using logger::Record;
using testing::FixedTime;
using testing::ScopedZone;

// Formats one info record at the fixed time. A formatting error is recorded as a failure, but the
// text is still returned for the caller's comparison.
std::string FormatJSON(const JSONFormatter& f, const Fields& fields,
                       std::string_view message = "hello") {
  const Record entry{FixedTime(), Level::kInfo, message, fields};
  std::string out;
  const base::Error err = f.Format(entry, &out);
  EXPECT_FALSE(err) << err.Message();
  return out;
}

TEST(JSONFormatterTest, GatewayFormatLines) {
  // POSIX zone texts count hours west of UTC, so "CET-1" lies one hour east: 13:05:09Z is written
  // as 14:05:09+01:00.
  const ScopedZone zone("CET-1");
  const auto formatter = NewFormatter("json");
  // A cast to a reference throws when the type differs, so a formatter of another class fails the
  // test before any case runs.
  const auto& json = dynamic_cast<const JSONFormatter&>(*formatter);

  struct Case {
    const char* name;
    Fields fields;
    std::string message;
    std::string want;
  };
  // The expected lines show this formatter writing the message under "message", not the default
  // "msg". The value 18446744073709551615 is the largest uint64_t and would lose digits if it
  // passed through a double.
  const Case cases[] = {
      {"fields, then the fixed keys, all in key order",
       {{"api_id", "7"}},
       "hello",
       R"({"api_id":"7","level":"info","message":"hello","time":"2026-03-07T14:05:09+01:00"})"
       "\n"},
      {"a field named time gives way to the entry time",
       {{"time", "yesterday"}},
       "hello",
       R"({"level":"info","message":"hello","time":"2026-03-07T14:05:09+01:00"})"
       "\n"},
      {"an error is written as text, twice",
       {{"error", base::New("boom")}},
       "hello",
       R"({"error":"boom","level":"info","logrus_error":"boom","message":"hello",)"
       R"("time":"2026-03-07T14:05:09+01:00"})"
       "\n"},
      {"an error field that is not an error value is repeated as it is",
       {{"error", int64_t{3}}},
       "hello",
       R"({"error":3,"level":"info","logrus_error":3,"message":"hello",)"
       R"("time":"2026-03-07T14:05:09+01:00"})"
       "\n"},
      {"kinds keep their JSON form; <, > and & are escaped",
       {{"b", true},
        {"f", 1e21},
        {"g", 0.5},
        {"n", int64_t{-4}},
        {"u", uint64_t{18446744073709551615u}}},
       "<a&b>",
       R"({"b":true,"f":1e+21,"g":0.5,"level":"info","message":"\u003ca\u0026b\u003e",)"
       R"("n":-4,"time":"2026-03-07T14:05:09+01:00","u":18446744073709551615})"
       "\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatJSON(json, c.fields, c.message), c.want) << c.name;
  }
}

TEST(JSONFormatterTest, UTCTimesEndInZ) {
  const ScopedZone zone("UTC");
  const auto formatter = NewFormatter("json");
  EXPECT_EQ(FormatJSON(dynamic_cast<const JSONFormatter&>(*formatter), {}),
            R"({"level":"info","message":"hello","time":"2026-03-07T13:05:09Z"})"
            "\n");
}

TEST(JSONFormatterTest, DataKeyFieldMapAndNoTimestamp) {
  JSONFormatter f;
  f.DataKey = "data";
  f.DisableTimestamp = true;
  // The error stays inside "data" under its own name, and its copy appears at the top level as
  // "err_text". "msg" has no mapping and keeps its name. '@' sorts before the lower-case letters,
  // which puts "@level" first.
  f.FieldMap = NewFieldMap({{"level", "@level"}, {"logrus_error", "err_text"}});
  EXPECT_EQ(FormatJSON(f, {{"a", "1"}, {"error", base::New("x")}}),
            R"({"@level":"info","data":{"a":"1","error":"x"},"err_text":"x","msg":"hello"})"
            "\n");
}

TEST(JSONFormatterTest, ValueJSONCannotHoldFails) {
  const JSONFormatter f;
  const struct {
    double value;
    const char* want;
  } cases[] = {{std::nan(""), "json: unsupported value: NaN"},
               {INFINITY, "json: unsupported value: +Inf"},
               {-INFINITY, "json: unsupported value: -Inf"}};
  for (const auto& c : cases) {
    const Fields fields = {{"x", c.value}};
    const Record entry{FixedTime(), Level::kInfo, "m", fields};
    std::string out;
    const base::Error err = f.Format(entry, &out);
    // Stops the test when no error came back, since comparing its message would then tell nothing.
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), c.want);
  }
}

}  // namespace
}  // namespace norq::gateway::log
