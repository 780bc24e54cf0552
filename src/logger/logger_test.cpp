/*
 * Tests the logger from end to end, from the exact text of its lines to fatal exits, custom
 * formatters, concurrent writers and the choice of the level at start-up. LoggerTest has a logger
 * of its own whose lines and exit statuses are collected in vectors and whose clock stands still,
 * so whole lines can be compared. EnvLevelTest works on the process-wide logger and the real
 * environment variable, so what its tests change there can reach later ones. One death test runs
 * the default output and exit function in a child process.
 */
#include "logger/logger.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "logger/log_level.h"

namespace norq::logger {
namespace {

// 2009-03-07 14:05:09 UTC.
constexpr std::time_t kFixedTime = 1236434709;

// googletest builds a fresh object for each test, so settings, lines and statuses do not carry
// over. The lambdas may refer to this, as the logger that keeps them is a member.
class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Timestamps are local time; with the zone at UTC, kFixedTime reads 14:05:09 on any machine.
    setenv("TZ", "UTC", 1);
    tzset();
    // The line is only lent for the call, so it is copied into a string.
    logger_.SetOutput([this](std::string_view line) { lines_.emplace_back(line); });
    // Set by hand, or the form would depend on where the test's standard error goes.
    logger_.SetTerminal(false);
    logger_.SetClock([] { return base::Time::Unix(kFixedTime, 0); });
    // The default would end the test process at the first fatal line.
    logger_.SetExitFunc([this](int status) { exits_.push_back(status); });
    logger_.SetLevel(Level::kInfo);
  }

  Logger logger_;
  std::vector<std::string> lines_;
  std::vector<int> exits_;
};

TEST_F(LoggerTest, KeyValueLines) {
  struct Case {
    std::string name;
    std::string message;
    Fields fields;
    std::string want;
  };
  // Text stays bare when it has only letters, digits, "-" and ".", so 1.2-x is plain while
  // under_score and a/b are quoted. Keys sort by byte, which puts "Mid" before "alpha", as
  // capitals come before small letters. 18446744073709551615 is the largest uint64_t and would be
  // altered by a detour through a signed or floating-point type.
  const std::vector<Case> cases = {
      {"bare message", "Starting", {}, R"(time="Mar 07 14:05:09" level=info msg=Starting)"},
      {"message with blanks is quoted",
       "Starting Vorl Norq v0.1.0",
       {},
       R"(time="Mar 07 14:05:09" level=info msg="Starting Vorl Norq v0.1.0")"},
      {"empty message is left out", "", {{"k", "v"}}, R"(time="Mar 07 14:05:09" level=info k=v)"},
      {"fields sorted by key",
       "m",
       {{"zeta", "1.2-x"}, {"alpha", "a"}, {"Mid", "b"}},
       R"(time="Mar 07 14:05:09" level=info msg=m Mid=b alpha=a zeta=1.2-x)"},
      {"text needing quotes is Go-quoted",
       "m",
       {{"a", "x y"}, {"b", "tab\there"}, {"c", "q\"uote"}, {"d", "under_score"}, {"e", "a/b"}},
       R"(time="Mar 07 14:05:09" level=info msg=m a="x y" b="tab\there" c="q\"uote" )"
       R"(d="under_score" e="a/b")"},
      {"empty text stays bare", "m", {{"k", ""}}, R"(time="Mar 07 14:05:09" level=info msg=m k=)"},
      {"numbers and booleans are plain",
       "m",
       {{"i", -42}, {"u", uint64_t{18446744073709551615u}}, {"f", 1.5}, {"g", 1e21}, {"b", true}},
       R"(time="Mar 07 14:05:09" level=info msg=m b=true f=1.5 g=1e+21 i=-42 )"
       R"(u=18446744073709551615)"},
      {"errors follow the text rule",
       "m",
       {{"e1", base::New("refused")}, {"e2", base::New("dial tcp: refused")}},
       R"(time="Mar 07 14:05:09" level=info msg=m e1=refused e2="dial tcp: refused")"},
      {"newline in a message cannot split the line",
       "two\nlines",
       {},
       R"(time="Mar 07 14:05:09" level=info msg="two\nlines")"},
  };
  for (const auto& c : cases) {
    // The cases share one logger, so the line of the case before has to go.
    lines_.clear();
    logger_.Write(Level::kInfo, c.message, c.fields);
    ASSERT_EQ(lines_.size(), 1u) << c.name;
    // The table leaves out the final newline, so it is added here.
    EXPECT_EQ(lines_[0], c.want + "\n") << c.name;
  }
}

TEST_F(LoggerTest, LevelNamesInKeyValueForm) {
  // Trace is the least severe level, so nothing below is filtered out.
  logger_.SetLevel(Level::kTrace);
  logger_.Log(Level::kTrace, "t");
  logger_.Debug("d");
  logger_.Info("i");
  logger_.Warn("w");
  logger_.Error("e");
  // Returns only because the fixture's exit function merely records the status; the panic line
  // after it relies on that.
  logger_.Fatal("f");
  logger_.Log(Level::kPanic, "p");
  const std::vector<std::string> want = {
      "time=\"Mar 07 14:05:09\" level=trace msg=t\n",
      "time=\"Mar 07 14:05:09\" level=debug msg=d\n",
      "time=\"Mar 07 14:05:09\" level=info msg=i\n",
      "time=\"Mar 07 14:05:09\" level=warning msg=w\n",
      "time=\"Mar 07 14:05:09\" level=error msg=e\n",
      "time=\"Mar 07 14:05:09\" level=fatal msg=f\n",
      "time=\"Mar 07 14:05:09\" level=panic msg=p\n",
  };
  EXPECT_EQ(lines_, want);
  // 7 is one past kTrace, the last named level.
  EXPECT_EQ(LevelName(static_cast<Level>(7)), "unknown");
}

TEST_F(LoggerTest, LevelFiltering) {
  struct Case {
    Level logger_level;
    std::vector<bool> written;  // trace, debug, info, warn, error, fatal, panic
  };
  // Going down the table, each logger level lets through one entry level fewer, from all seven at
  // trace to panic alone. The flags stand in the order of entry_levels, so both lists must change
  // together.
  const std::vector<Case> cases = {
      {Level::kTrace, {true, true, true, true, true, true, true}},
      {Level::kDebug, {false, true, true, true, true, true, true}},
      {Level::kInfo, {false, false, true, true, true, true, true}},
      {Level::kWarn, {false, false, false, true, true, true, true}},
      {Level::kError, {false, false, false, false, true, true, true}},
      {Level::kFatal, {false, false, false, false, false, true, true}},
      {Level::kPanic, {false, false, false, false, false, false, true}},
  };
  const std::vector<Level> entry_levels = {Level::kTrace, Level::kDebug, Level::kInfo, Level::kWarn,
                                           Level::kError, Level::kFatal, Level::kPanic};
  for (const auto& c : cases) {
    logger_.SetLevel(c.logger_level);
    for (size_t i = 0; i < entry_levels.size(); ++i) {
      lines_.clear();
      // Logs through an Entry, so that way into the filter is covered too. Fatal entries reach the
      // recording exit function and the loop goes on.
      logger_.WithField("k", 1).Log(entry_levels[i], "m");
      EXPECT_EQ(lines_.size(), c.written[i] ? 1u : 0u)
          << LevelName(c.logger_level) << " logger, " << LevelName(entry_levels[i]) << " entry";
    }
  }
}

TEST_F(LoggerTest, FatalWritesThenExitsWithStatusOne) {
  logger_.SetLevel(Level::kError);
  // The check sits inside the exit function, because a look after the call could not tell whether
  // the line or the exit came first.
  logger_.SetExitFunc([this](int status) {
    // The line must be out before the process ends.
    EXPECT_EQ(lines_.size(), 1u);
    exits_.push_back(status);
  });
  // The error becomes the field "error" after the message, quoted because of its blank.
  logger_.WithError(base::New("bad file"))
      .Fatalf("cannot start rpc server, due to wrong TLS certificate: %s", "x.pem");
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0],
            "time=\"Mar 07 14:05:09\" level=fatal msg=\"cannot start rpc server, due to wrong TLS "
            "certificate: x.pem\" error=\"bad file\"\n");
  EXPECT_EQ(exits_, std::vector<int>{1});
}

// Go's Fatal exits whatever the level; only the panic level drops the line.
TEST_F(LoggerTest, FatalExitsEvenWhenTheLevelDropsItsLine) {
  logger_.SetLevel(Level::kPanic);
  // Unlike the other formatting calls, Fatalf does not return early when its level is disabled; if
  // it did, the exit would be skipped.
  logger_.Fatalf("gone %d", 1);
  logger_.WithField("k", "v").Fatal("gone");
  logger_.Log(Level::kPanic, "still written");
  // Two fatal calls give two exits, and the panic entry adds none.
  EXPECT_EQ(exits_, (std::vector<int>{1, 1}));
  EXPECT_EQ(lines_, std::vector<std::string>{
                        "time=\"Mar 07 14:05:09\" level=panic msg=\"still written\"\n"});
}

TEST(LoggerDeathTest, DefaultFatalEndsTheProcessWithStatusOne) {
  // The block runs in a child process, whose exit status and standard error are checked, so the
  // defaults can be used as they are. The ".*" on both sides of loud covers the quotes that %q
  // adds and their escaping inside msg.
  EXPECT_EXIT(
      {
        Logger logger;
        logger.SetTerminal(false);
        logger.SetLevel(Level::kError);
        logger.Fatalf("Invalid log level %q specified", "loud");
      },
      ::testing::ExitedWithCode(1), "level=fatal msg=\"Invalid log level .*loud.* specified\"");
}

TEST_F(LoggerTest, ExitFuncMayLogWithoutDeadlock) {
  logger_.SetExitFunc([this](int status) {
    // Takes the logger's mutex again, which works only because Write has released it before
    // calling the exit function.
    logger_.Errorf("exiting with %d", status);
    exits_.push_back(status);
  });
  logger_.Fatal("boom");
  EXPECT_EQ(exits_, std::vector<int>{1});
  ASSERT_EQ(lines_.size(), 2u);
  // The fatal line is at index 0, and the line from the exit function follows it.
  EXPECT_EQ(lines_[1], "time=\"Mar 07 14:05:09\" level=error msg=\"exiting with 1\"\n");
}

TEST_F(LoggerTest, FormattedCallsUseGoVerbs) {
  // %q puts quotes around LOUD, and the message as a whole is quoted again for its blanks, which
  // escapes the inner pair. %v of an error gives its message.
  logger_.Infof("Invalid log level %q specified, %d tries, %v", "LOUD", 3, base::New("oops"));
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0],
            "time=\"Mar 07 14:05:09\" level=info msg=\"Invalid log level \\\"LOUD\\\" specified, 3 "
            "tries, oops\"\n");
}

TEST_F(LoggerTest, EntriesAreImmutableAndLaterValuesWin) {
  const Entry base = logger_.WithField("prefix", "mongo").WithField("n", 1);
  // Replaces n=1 by n=2 in the new entry only. Both lines are written after this step, so a change
  // to base would show in the first.
  const Entry more = base.WithFields({{"n", 2}, {"extra", "x"}});
  base.Info("a");
  more.Info("b");
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_EQ(lines_[0], "time=\"Mar 07 14:05:09\" level=info msg=a n=1 prefix=mongo\n");
  EXPECT_EQ(lines_[1], "time=\"Mar 07 14:05:09\" level=info msg=b extra=x n=2 prefix=mongo\n");
}

// Formats a record as its clock seconds, level, message and field keys,
// and fails on a field named "fail".
class RecordFormatter final : public Formatter {
 public:
  base::Error Format(const Record& record, std::string* out) const override {
    // Returns without touching out, which is allowed, as the logger ignores its content after a
    // failure.
    if (record.fields.contains("fail")) return base::New("cannot encode");
    *out = std::to_string(record.time.Unix()) + " " + std::string(LevelName(record.level)) + " " +
           std::string(record.message);
    // Writes the keys only, in the order of the map: fields k and n give " k n".
    for (const auto& [key, value] : record.fields) *out += " " + key;
    *out += "\n";
    // A default-constructed Error means success.
    return base::Error();
  }
};

TEST_F(LoggerTest, FormatterReplacesTheBuiltInForms) {
  // With the terminal form on, the first expected line shows that a formatter goes before it, and
  // the last one that the coloured form returns once the formatter is removed.
  logger_.SetTerminal(true);
  const auto formatter = std::make_shared<RecordFormatter>();
  logger_.SetFormatter(formatter);
  EXPECT_EQ(logger_.GetFormatter(), formatter);
  logger_.WithField("k", "v").WithField("n", 2).Warn("slow");
  // The level is checked before the formatter is asked, so no line results.
  logger_.Debug("hidden");
  // The formatter rejects this field, so the failure text is written and the message "m" is lost.
  logger_.WithField("fail", true).Info("m");
  logger_.SetFormatter(nullptr);
  logger_.Info("back");
  EXPECT_EQ(lines_, (std::vector<std::string>{
                        "1236434709 warning slow k n\n",
                        "Failed to format log entry, cannot encode\n",
                        "[Mar 07 14:05:09] \x1b[36mINFO \x1b[0m back\n",
                    }));
}

// Some literals below are split, as in "a\x7f" followed by "b", because a hex escape takes in all
// the hex digits after it: written together, the b would become part of the escape.
TEST_F(LoggerTest, TerminalLines) {
  logger_.SetTerminal(true);
  struct Case {
    std::string name;
    Level level;
    std::string message;
    Fields fields;
    std::string want;
  };
  // INFO is padded to five characters, while WARNING runs past them. The level and the field keys
  // share one colour, which depends on the level. A prefix comes from the field of that name or
  // from a leading bracketed word without blanks, so "[sync]  lost" turns into "sync: lost".
  // Messages are quoted here only for control characters or bytes that are not UTF-8, whereas the
  // field value "a b" is quoted for its blank alone.
  const std::vector<Case> cases = {
      {"plain", Level::kInfo, "hello", {}, "[Mar 07 14:05:09] \x1b[36mINFO \x1b[0m hello\n"},
      {"prefix field",
       Level::kWarn,
       "slow",
       {{"prefix", "mongo-pump"}, {"n", 3}},
       "[Mar 07 14:05:09] \x1b[33mWARNING\x1b[0m mongo-pump: slow \x1b[33mn\x1b[0m=3\n"},
      {"bracketed word becomes the prefix",
       Level::kError,
       "[sync]  lost",
       {{"k", "a b"}},
       "[Mar 07 14:05:09] \x1b[31mERROR\x1b[0m sync: lost \x1b[31mk\x1b[0m=\"a b\"\n"},
      {"bracket with blanks is no prefix",
       Level::kDebug,
       "[not a word] x",
       {},
       "[Mar 07 14:05:09] \x1b[37mDEBUG\x1b[0m [not a word] x\n"},
      {"trailing newline dropped",
       Level::kInfo,
       "end\n",
       {},
       "[Mar 07 14:05:09] \x1b[36mINFO \x1b[0m end\n"},
      {"printable non-ASCII stays as it is",
       Level::kInfo,
       "caf\u00e9 \u2713 \"q\" \\",
       {},
       "[Mar 07 14:05:09] \x1b[36mINFO \x1b[0m caf\u00e9 \u2713 \"q\" \\\n"},
      // Texts with control characters, quoted as Go's strconv.Quote quotes
      // them.
      {"newline inside the message cannot forge a line",
       Level::kInfo,
       "forged\n[Mar 07 14:05:09] INFO  login\n",
       {},
       "[Mar 07 14:05:09] \x1b[36mINFO \x1b[0m \"forged\\n[Mar 07 14:05:09] INFO  login\"\n"},
      {"terminal escape sequence",
       Level::kWarn,
       "\x1b[2Jwiped",
       {},
       "[Mar 07 14:05:09] \x1b[33mWARNING\x1b[0m \"\\x1b[2Jwiped\"\n"},
      {"tab and carriage return",
       Level::kInfo,
       "a\tb\r",
       {},
       "[Mar 07 14:05:09] \x1b[36mINFO \x1b[0m \"a\\tb\\r\"\n"},
      {"C1 control, DEL and a byte that is no UTF-8",
       Level::kInfo,
       "a\xc2\x9b"
       "b",
       {{"k",
         "a\x7f"
         "b"},
        {"v",
         "a\xff"
         "b"}},
       "[Mar 07 14:05:09] \x1b[36mINFO \x1b[0m \"a\\u009bb\" \x1b[36mk\x1b[0m=\"a\\x7fb\" "
       "\x1b[36mv\x1b[0m=\"a\\xffb\"\n"},
      {"prefix field with a control character",
       Level::kError,
       "lost",
       {{"prefix", "x\x1b"},
        {"k",
         "a\x1b"
         "b"}},
       "[Mar 07 14:05:09] \x1b[31mERROR\x1b[0m \"x\\x1b\": lost \x1b[31mk\x1b[0m=\"a\\x1bb\"\n"},
  };
  // The bracket case is written at debug level and would leave no line at the fixture's info
  // level.
  logger_.SetLevel(Level::kDebug);
  for (const auto& c : cases) {
    lines_.clear();
    logger_.Write(c.level, c.message, c.fields);
    ASSERT_EQ(lines_.size(), 1u) << c.name;
    // This table holds whole lines with their newline, so nothing is added.
    EXPECT_EQ(lines_[0], c.want) << c.name;
  }
}

// Named loggers format under the same lock as the built-in forms.
TEST_F(LoggerTest, ConcurrentWritersGetWholeLines) {
  // 8 threads with 200 lines each make 1600 lines per case. A lost line shows in the count, and a
  // torn or merged one in the start or newline check.
  constexpr int kThreads = 8;
  constexpr int kPerThread = 200;
  struct Case {
    std::shared_ptr<const Formatter> formatter;
    std::string line_start;
  };
  // RecordFormatter prints keys and not values, with i before t, so its lines all start alike
  // whichever thread wrote them.
  const std::vector<Case> cases = {
      {nullptr, "time="},
      {std::make_shared<RecordFormatter>(), "1236434709 info x i t"},
  };
  for (const auto& c : cases) {
    lines_.clear();
    // No writer is running at this point, as the threads of the case before have been joined.
    logger_.SetFormatter(c.formatter);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // t is captured by value, because the loop changes it while the thread runs.
      threads.emplace_back([this, t] {
        // The output function appends to lines_ without a lock of its own, as the logger calls it
        // with the mutex held.
        for (int i = 0; i < kPerThread; ++i) logger_.WithField("t", t).WithField("i", i).Info("x");
      });
    }
    // Joining ends all writes to lines_ and makes them visible to this thread before the checks
    // read it.
    for (auto& th : threads) th.join();
    ASSERT_EQ(lines_.size(), static_cast<size_t>(kThreads * kPerThread));
    for (const auto& line : lines_) {
      // With 0 as the last position, rfind can match only at the start of the line.
      ASSERT_EQ(line.rfind(c.line_start, 0), 0u) << line;
      // The first newline has to be the last character; two lines run together would have one
      // earlier.
      ASSERT_EQ(line.find('\n'), line.size() - 1) << line;
    }
  }
}

class EnvLevelTest : public ::testing::Test {
 protected:
  // The variable belongs to the whole process, so it is removed for later tests. The shared
  // logger's level needs no reset here, because the tests below call GetLogger after setting the
  // variable.
  void TearDown() override { unsetenv(kLogLevelEnv); }
  static void SetEnv(const char* value) {
    if (value == nullptr) {
      unsetenv(kLogLevelEnv);
    } else {
      // The 1 allows overwriting, so a value from the case before does not stay.
      setenv(kLogLevelEnv, value, 1);
    }
  }
};

TEST_F(EnvLevelTest, GetLoggerReadsTheEnvironmentAtEveryCall) {
  struct Case {
    const char* env;
    Level want;
  };
  const std::vector<Case> cases = {
      {nullptr, Level::kInfo},  {"", Level::kInfo},        {"debug", Level::kDebug},
      {"DEBUG", Level::kDebug}, {"Warn", Level::kWarn},    {"error", Level::kError},
      {"info", Level::kInfo},   {"warning", Level::kInfo}, {"loud", Level::kInfo},
  };
  for (const auto& c : cases) {
    SetEnv(c.env);
    // Fatal is a level the environment cannot give, so the check below passes only if the next
    // call has reset it. Without this step, rows that expect the same level as the row before
    // could pass by chance.
    GetLogger().SetLevel(Level::kFatal);
    EXPECT_EQ(GetLogger().GetLevel(), c.want) << (c.env ? c.env : "(unset)");
  }
  EXPECT_EQ(&GetLogger(), &GetLogger());
}

TEST_F(EnvLevelTest, ConfigLevelApplies) {
  struct Case {
    const char* env;
    std::string config;
    bool valid;
    Level want;
  };
  // While the variable is unset or empty, the configuration decides, and text it does not know
  // gives false and leaves info in place. With "loud" set, the environment itself falls back to
  // info, and the configured "debug" is not looked at.
  const std::vector<Case> cases = {
      {nullptr, "", true, Level::kInfo},
      {nullptr, "info", true, Level::kInfo},
      {nullptr, "INFO", true, Level::kInfo},
      {nullptr, "Debug", true, Level::kDebug},
      {nullptr, "warn", true, Level::kWarn},
      {nullptr, "error", true, Level::kError},
      {nullptr, "warning", false, Level::kInfo},
      {nullptr, "verbose", false, Level::kInfo},
      {"", "verbose", false, Level::kInfo},
      // A set variable wins and the configuration is not looked at.
      {"warn", "verbose", true, Level::kWarn},
      {"loud", "debug", true, Level::kInfo},
  };
  for (const auto& c : cases) {
    SetEnv(c.env);
    // Called after SetEnv, so the case starts from its own environment's level and not from what
    // the last case left.
    Logger& logger = GetLogger();
    EXPECT_EQ(ApplyConfigLevel(logger, c.config), c.valid) << c.config;
    EXPECT_EQ(logger.GetLevel(), c.want) << (c.env ? c.env : "(unset)") << " / " << c.config;
  }
}

TEST_F(EnvLevelTest, DebugFlagWinsAndSaysSo) {
  SetEnv("error");
  Logger& logger = GetLogger();
  std::vector<std::string> lines;
  logger.SetOutput([&lines](std::string_view line) { lines.emplace_back(line); });
  logger.SetTerminal(false);
  // The variable is set, so "warn" is accepted without being read and the level stays at error.
  ASSERT_TRUE(ApplyConfigLevel(logger, "warn"));
  ApplyDebugFlag(logger, false);
  EXPECT_EQ(logger.GetLevel(), Level::kError);
  EXPECT_TRUE(lines.empty());
  // Debug replaces the environment's error level before the message is logged, so the message gets
  // through.
  ApplyDebugFlag(logger, true);
  EXPECT_EQ(logger.GetLevel(), Level::kDebug);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("level=debug msg=\"Enabling debug-level output\""), std::string::npos)
      << lines[0];
  // The shared logger outlives the local vector, so the lambda that refers to it is taken out;
  // null brings back standard error.
  logger.SetOutput(nullptr);
}

}  // namespace
}  // namespace norq::logger
