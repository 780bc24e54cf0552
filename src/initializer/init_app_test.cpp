/*
 * Checks how the log level is resolved from the environment variable, the configuration file and
 * the debug flag, and that command-line errors reach the caller. The table test writes a real
 * configuration file for each case and runs InitApp on it, with the logger's output collected in a
 * string and its exit replaced by a recorder. Logger and environment belong to the whole process,
 * so each case sets its inputs afresh and the end of the test puts them back.
 */
#include "initializer/init_app.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/flag.h"
#include "config/snapshot.h"
#include "logger/logger.h"

namespace norq::initializer {
namespace {

struct LevelCase {
  const char* name;
  const char* env;  // VORL_LOGLEVEL, or null for unset
  const char* log_level;
  bool debug;
  // Level expected after InitApp; not compared when fatal is set.
  logger::Level want;
  bool fatal;
};

TEST(InitApp, ResolvesTheLogLevelInOrder) {
  const LevelCase cases[] = {
      {"config level used when the variable is unset", nullptr, "warn", false, logger::Level::kWarn,
       false},
      {"config level lower-cased", nullptr, "Debug", false, logger::Level::kDebug, false},
      {"capital INFO", nullptr, "INFO", false, logger::Level::kInfo, false},
      {"empty config level is info", nullptr, "", false, logger::Level::kInfo, false},
      {"empty variable counts as unset", "", "error", false, logger::Level::kError, false},
      {"variable wins, config not looked at", "warn", "shout", false, logger::Level::kWarn, false},
      {"unknown variable gives info, config not looked at", "loud", "error", false,
       logger::Level::kInfo, false},
      {"invalid config level is fatal", nullptr, "verbose", false, logger::Level::kInfo, true},
      {"debug flag wins over the variable", "error", "", true, logger::Level::kDebug, false},
      {"debug flag wins over the config", nullptr, "error", true, logger::Level::kDebug, false},
  };
  // The process id keeps test processes that run at the same time out of each other's directory.
  const auto dir =
      std::filesystem::temp_directory_path() / ("norq-init-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "init.conf").string();

  logger::Logger& log = logger::GetLogger();
  std::string out;
  std::optional<int> exit_status;
  log.SetTerminal(false);
  log.SetOutput([&](std::string_view line) { out += line; });
  // Recording the status instead of exiting lets InitApp return after a fatal line, so that case
  // can be checked in the same loop.
  log.SetExitFunc([&](int status) { exit_status = status; });

  for (const LevelCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    out.clear();
    // The two cases after the fatal one would otherwise still see its status 1.
    exit_status.reset();
    if (tc.env)
      ::setenv("VORL_LOGLEVEL", tc.env, 1);
    else
      ::unsetenv("VORL_LOGLEVEL");
    logger::GetLogger();  // as at process start: the level from the variable
    // The unnamed stream is destroyed at the end of the statement, so the file is flushed and
    // closed before InitApp reads it.
    std::ofstream(path) << R"({"log_level": ")" << tc.log_level << R"("})";

    std::vector<std::string> args = {"-c", path};
    if (tc.debug) args.push_back("-debug");
    ASSERT_FALSE(InitApp(args, "vorl-norq"));

    EXPECT_EQ(config::GetConfig().LogLevel, tc.log_level);
    if (tc.fatal) {
      EXPECT_EQ(exit_status, std::optional<int>(1));
      // The logger escapes quotes inside a message, hence the backslashes in the expected text.
      EXPECT_NE(out.find(R"(Invalid log level \")" + std::string(tc.log_level) +
                         R"(\" specified in config, must be error, warn, debug or info. )"),
                std::string::npos)
          << out;
    } else {
      EXPECT_FALSE(exit_status) << out;
      EXPECT_EQ(log.GetLevel(), tc.want);
    }
    // The announcement belongs to the flag, not to the level: the "Debug" configuration case also
    // ends at debug level but must not print it.
    EXPECT_EQ(out.find("Enabling debug-level output") != std::string::npos, tc.debug);
  }

  ::unsetenv("VORL_LOGLEVEL");
  log.SetOutput(nullptr);
  log.SetExitFunc(nullptr);
  log.SetLevel(logger::Level::kInfo);
  std::filesystem::remove_all(dir);
}

TEST(InitApp, MalformedCommandLineComesBack) {
  EXPECT_TRUE(InitApp({"-nope"}, "vorl-norq"));
  EXPECT_EQ(InitApp({"-h"}, "vorl-norq"), base::ErrHelp);
}

}  // namespace
}  // namespace norq::initializer
