/*
 * Exercises the start-up set-up through real environment variables, then loggers made by
 * NewLogger, whose lines a Capture collects at a fixed time. The gateway and standard loggers and
 * the environment are process-wide, so SetupTest puts them back to start values around its tests,
 * while the LoggerTest cases use loggers of their own. Where a test expects a full time, a
 * ScopedZone pins the zone so that the machine's own cannot alter the text.
 */
#include "gateway/log/log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <string>
#include <vector>

#include "gateway/log/testing_capture_test.h"

namespace norq::gateway::log {
namespace {

using logger::Level;
using testing::Capture;
using testing::ScopedZone;

constexpr const char* kVars[] = {"VORL_LOGFORMAT", "VORL_GW_LOGFORMAT", "VORL_LOGLEVEL",
                                 "VORL_GW_LOGLEVEL"};

class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override {
    Reset();
    // With the variables cleared, this last run gives the gateway logger its default text
    // formatter again, so later tests do not inherit a format chosen here.
    setupGlobals();
  }

  static void Reset() {
    for (const char* name : kVars) ::unsetenv(name);
    // setupGlobals changes the level only for a known name, so without this reset a case with an
    // unknown name would keep the level of the case before.
    log().SetLevel(Level::kInfo);
    StandardLogger().SetFormatter(std::make_shared<TextFormatter>());
  }

  static void Set(const char* name, const char* value) {
    // A null value leaves the variable unset, while "" sets it to an empty string; the table uses
    // both, since getenv must skip either.
    if (value != nullptr) ::setenv(name, value, 1);
  }
};

TEST_F(SetupTest, EnvironmentChoosesFormatAndLevel) {
  const ScopedZone zone("UTC");
  struct Case {
    const char* format;
    const char* gw_format;
    const char* level;
    const char* gw_level;
    // The start of an info line, and whether the standard logger shares
    // the gateway logger's formatter.
    std::string line_start;
    bool standard_follows;
    Level want_level;
  };
  // The first non-empty variable decides even when its value is unknown: "warning" in
  // VORL_LOGLEVEL hides "debug" in VORL_GW_LOGLEVEL, and the level stays info. An empty first
  // variable gives way, so "" with "Legacy" selects the legacy form.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, nullptr, "time=\"2026-03-07T13:05:09Z\" level=info message=hi",
       true, Level::kInfo},
      {"", "Legacy", nullptr, nullptr, "time=\"Mar 07 13:05:09\" level=info msg=hi", false,
       Level::kInfo},
      {"json", "legacy", nullptr, nullptr, R"({"level":"info","message":"hi")", true, Level::kInfo},
      {"JSON", nullptr, "Debug", nullptr, R"({"level":"info","message":"hi")", true, Level::kDebug},
      {"xml", nullptr, nullptr, "error", "time=\"2026-03-07T13:05:09Z\" level=info message=hi",
       true, Level::kError},
      {nullptr, nullptr, "warning", "debug", "time=", true, Level::kInfo},
      {nullptr, nullptr, "WARN", nullptr, "time=", true, Level::kWarn},
      {nullptr, nullptr, "", "trace", "time=", true, Level::kInfo},
  };
  for (const Case& c : cases) {
    Reset();
    Set("VORL_LOGFORMAT", c.format);
    Set("VORL_GW_LOGFORMAT", c.gw_format);
    Set("VORL_LOGLEVEL", c.level);
    Set("VORL_GW_LOGLEVEL", c.gw_level);
    setupGlobals();
    const std::string label = std::string(c.format ? c.format : "-") + "/" +
                              (c.gw_format ? c.gw_format : "-") + "/" + (c.level ? c.level : "-") +
                              "/" + (c.gw_level ? c.gw_level : "-");

    EXPECT_EQ(log().GetLevel(), c.want_level) << label;
    EXPECT_EQ(StandardLogger().GetFormatter() == log().GetFormatter(), c.standard_follows) << label;
    EXPECT_EQ(StandardLogger().GetLevel(), Level::kInfo) << label;
    EXPECT_EQ(rawLog().GetLevel(), Level::kInfo) << label;

    // The chosen level has been checked by now; info is forced so that in every case the debug
    // line is dropped and the info line written, giving exactly one line.
    log().SetLevel(Level::kInfo);
    Capture capture(log());
    log().Debug("hidden");
    log().Info("hi");
    ASSERT_EQ(capture.lines.size(), 1u) << label;
    EXPECT_EQ(capture.lines[0].rfind(c.line_start, 0), 0u) << label << ": " << capture.lines[0];
    EXPECT_EQ(capture.lines[0].find("\x1b["), std::string::npos) << label;
  }
}

TEST_F(SetupTest, RawLoggerWritesMessagesOnly) {
  setupGlobals();
  Capture capture(rawLog());
  rawLog().WithField("k", "v").Info("pre-formatted");
  ASSERT_EQ(capture.lines.size(), 1u);
  EXPECT_EQ(capture.lines[0], "pre-formatted");
}

TEST_F(SetupTest, GetenvTakesFirstNonEmptyLowerCased) {
  ::setenv("VORL_GW_LOGFORMAT", "JSon", 1);
  EXPECT_EQ(getenv({"VORL_LOGFORMAT", "VORL_GW_LOGFORMAT"}), "json");
  ::setenv("VORL_LOGFORMAT", "", 1);
  EXPECT_EQ(getenv({"VORL_LOGFORMAT", "VORL_GW_LOGFORMAT"}), "json");
  ::setenv("VORL_LOGFORMAT", "Text", 1);
  EXPECT_EQ(getenv({"VORL_LOGFORMAT", "VORL_GW_LOGFORMAT"}), "text");
  EXPECT_EQ(getenv({"VORL_LOGLEVEL"}), "");
}

TEST(LoggerTest, EntriesCarryFieldsAndFormattedMessages) {
  const ScopedZone zone("UTC");
  const auto named = NewLogger();
  named->SetFormatter(NewFormatter("json"));
  named->SetLevel(Level::kDebug);
  Capture capture(*named);
  const logger::Entry base = named->WithField("api_id", "7");
  // Lookup of a name before :: ignores variables, so base::New still means the namespace although
  // a local called base is in scope.
  base.WithError(base::New("bad")).Errorf("failed %d times", 2);
  base.Debug("plain");
  // Trace is less severe than the debug level set above, so this entry is dropped and two lines
  // remain.
  named->Log(Level::kTrace, "too detailed");
  ASSERT_EQ(capture.lines.size(), 2u);
  EXPECT_EQ(capture.lines[0], R"({"api_id":"7","error":"bad","level":"error","logrus_error":"bad",)"
                              R"("message":"failed 2 times","time":"2026-03-07T13:05:09Z"})"
                              "\n");
  EXPECT_EQ(capture.lines[1],
            R"({"api_id":"7","level":"debug","message":"plain","time":"2026-03-07T13:05:09Z"})"
            "\n");
}

TEST(LoggerTest, FormatterFailureIsReportedInPlaceOfTheLine) {
  const auto named = NewLogger();
  named->SetFormatter(NewFormatter("json"));
  Capture capture(*named);
  // JSON has no form for NaN, so the formatter fails and the logger writes the failure as the
  // line.
  named->WithField("ratio", std::nan("")).Info("m");
  ASSERT_EQ(capture.lines.size(), 1u);
  EXPECT_EQ(capture.lines[0], "Failed to format log entry, json: unsupported value: NaN\n");
}

// The test process would end here if a gateway logger's fatal line did.
TEST(LoggerTest, FatalAndPanicLinesDoNotEndTheProcess) {
  const ScopedZone zone("UTC");
  const auto named = NewLogger();
  Capture capture(*named);
  // NewLogger's exit function does nothing, so control comes back here after the fatal line.
  named->Fatalf("config %s", "gone");
  named->Log(Level::kPanic, "worse");
  EXPECT_EQ(capture.lines, (std::vector<std::string>{
                               "time=\"2026-03-07T13:05:09Z\" level=fatal msg=\"config gone\"\n",
                               "time=\"2026-03-07T13:05:09Z\" level=panic msg=worse\n",
                           }));
}

TEST(FieldMapTest, Resolve) {
  EXPECT_EQ(FieldMap().Resolve("msg"), "msg");
  EXPECT_EQ(defaultFieldMap().Resolve("msg"), "message");
  EXPECT_EQ(defaultFieldMap().Resolve("level"), "level");
}

}  // namespace
}  // namespace norq::gateway::log
