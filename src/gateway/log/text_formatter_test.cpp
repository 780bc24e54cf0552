/*
 * Formats records directly, without a logger, and compares whole lines of the text and legacy
 * forms. The time is the same fixed instant throughout, 13:05:09 UTC, so the pinned zone alone
 * decides the hour printed.
 */
#include "gateway/log/text_formatter.h"

#include <gtest/gtest.h>

#include "gateway/log/log.h"
#include "gateway/log/testing_capture_test.h"

namespace norq::gateway::log {
namespace {

using logger::Fields;
using logger::Level;
using testing::FixedTime;
using testing::ScopedZone;

std::string FormatText(const logger::Formatter& f, Level level, const Fields& fields,
                       std::string_view message) {
  const logger::Record entry{FixedTime(), level, message, fields};
  std::string out;
  // A base::Error tests true when it holds an error, so this asserts that formatting succeeded.
  EXPECT_FALSE(f.Format(entry, &out));
  return out;
}

TEST(TextFormatterTest, GatewayForms) {
  const ScopedZone zone("UTC");
  struct Case {
    const char* format;
    Level level;
    Fields fields;
    std::string message;
    std::string want;
  };
  // The empty format falls to the text form. The message "lookup failed" is quoted for its space,
  // while hello and 7 stay bare; the legacy row shows msg because that form maps no keys.
  const Case cases[] = {
      {"text",
       Level::kInfo,
       {{"api_id", "7"}},
       "hello",
       "time=\"2026-03-07T13:05:09Z\" level=info message=hello api_id=7\n"},
      {"",
       Level::kWarn,
       {{"error", base::New("no such key")}},
       "lookup failed",
       "time=\"2026-03-07T13:05:09Z\" level=warning message=\"lookup failed\" "
       "error=\"no such key\"\n"},
      {"legacy",
       Level::kError,
       {{"n", int64_t{3}}},
       "hello",
       "time=\"Mar 07 13:05:09\" level=error msg=hello n=3\n"},
      // A field named like a fixed key is kept beside it, not lost.
      {"text",
       Level::kDebug,
       {{"level", "x"}, {"message", "y"}},
       "m",
       "time=\"2026-03-07T13:05:09Z\" level=debug message=m fields.level=x fields.message=y\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatText(*NewFormatter(c.format), c.level, c.fields, c.message), c.want)
        << "format " << c.format;
  }
}

TEST(TextFormatterTest, TimesAreLocal) {
  // In POSIX TZ strings the offset counts hours west of UTC, so CET-1 lies one hour east and
  // 13:05:09 UTC prints as 14:05:09.
  const ScopedZone zone("CET-1");
  EXPECT_EQ(FormatText(*NewFormatter("text"), Level::kInfo, {}, "m"),
            "time=\"2026-03-07T14:05:09+01:00\" level=info message=m\n");
  EXPECT_EQ(FormatText(*NewFormatter("legacy"), Level::kInfo, {}, "m"),
            "time=\"Mar 07 14:05:09\" level=info msg=m\n");
}

}  // namespace
}  // namespace norq::gateway::log
