/*
 * Checks the module's line layout twice: first by calling the formatter directly with fixed
 * records, then through the shared module logger with its clock and output replaced.
 */
#include "analytics/logger/line_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analytics/logger/log.h"

namespace norq::analytics::logger {
namespace {

using ::norq::logger::Fields;
using ::norq::logger::FieldValue;
using ::norq::logger::Level;
using ::norq::logger::Record;

// 2026-03-07T14:05:09Z
const base::Time kAt = base::Time::Unix(1772892309, 250000000);

// The base time carries 250 ms, which must not show. An offset of 5 * 3600 + 1800 = 19800 seconds
// is +05:30 and moves 14:05:09 to 19:35:09. The last case gives its fields as zeta, error, alpha
// to prove the sorting, and only values such as "a b" get quotes.
TEST(ModuleLineFormatTest, Golden) {
  struct Case {
    base::Time t;
    Level level;
    std::string message;
    Fields fields;
    std::string want;
  } cases[] = {
      {kAt, Level::kInfo, "Purged 2 records...", Fields{{"prefix", FieldValue("csv-ulvo")}},
       "time=\"2026-03-07T14:05:09Z\" level=info message=\"Purged 2 records...\" "
       "prefix=csv-ulvo\n"},
      {kAt.In(5 * 3600 + 1800, "X"), Level::kWarn, "", Fields{},
       "time=\"2026-03-07T19:35:09+05:30\" level=warning\n"},
      {kAt.In(-7200, "Y"), Level::kError, "boom",
       Fields{{"zeta", FieldValue(int64_t(3))},
              {"error", FieldValue("dial tcp: refused")},
              {"alpha", FieldValue("a b")}},
       "time=\"2026-03-07T12:05:09-02:00\" level=error message=boom alpha=\"a b\" "
       "error=\"dial tcp: refused\" zeta=3\n"},
  };
  for (const Case& c : cases) {
    std::string line;
    EXPECT_FALSE(ModuleLineFormatter().Format(Record{c.t, c.level, c.message, c.fields}, &line));
    EXPECT_EQ(line, c.want);
  }
}

// The module logger itself uses the layout, also on a terminal, where the
// process logger would print its coloured form.
TEST(ModuleLineFormatTest, ModuleLoggerUsesIt) {
  // Log() is shared by the whole process, so the level is saved here and restored below.
  auto& log = Log();
  std::vector<std::string> lines;
  const Level saved = log.GetLevel();
  // Without this, a higher level from the environment would drop the debug line.
  log.SetLevel(Level::kDebug);
  log.SetTerminal(true);
  log.SetOutput([&lines](std::string_view line) { lines.emplace_back(line); });
  log.SetClock([] { return base::Time::Unix(1772892309, 0).Local(); });
  log.WithField("prefix", "hybrid-ulvo").Debug("Setting new NORQ connection!");
  // The settings are undone before the first ASSERT, which may leave the test early. The output
  // callback refers to the local vector and must not outlive it.
  log.SetClock(nullptr);
  log.SetOutput(nullptr);
  log.SetTerminal(false);
  log.SetLevel(saved);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "time=\"" + base::Time::Unix(1772892309, 0).Local().FormatRFC3339() +
                          "\" level=debug message=\"Setting new NORQ connection!\" "
                          "prefix=hybrid-ulvo\n");
}

}  // namespace
}  // namespace norq::analytics::logger
