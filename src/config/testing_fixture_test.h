// Shared fixture of the configuration tests: a scratch directory, the
// process logger's lines and fatal exits captured, and environment
// variables set for one test and restored afterwards.
//
// Thread-safety: single-threaded tests only (the environment is global).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "logger/logger.h"

namespace norq::config {

// Points the process logger at this object for the length of one test. The hooks capture this, so
// TearDown has to clear them before the fixture is destroyed.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep concurrent runs apart; remove_all then clears what an
    // earlier process with the same id may have left.
    dir_ = std::filesystem::temp_directory_path() /
           ("norq-config-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    auto& log = logger::GetLogger();
    log.SetTerminal(false);
    log.SetLevel(logger::Level::kDebug);
    log.SetOutput([this](std::string_view line) { lines_.emplace_back(line); });
    // The status is only recorded and the hook returns, so a test can check a fatal exit and carry
    // on.
    log.SetExitFunc([this](int status) { exit_status_ = status; });
    ::unsetenv("VORL_NORQ_OMITCONFIGFILE");
  }

  void TearDown() override {
    for (const auto& [name, old] : saved_env_) {
      if (old)
        ::setenv(name.c_str(), old->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    auto& log = logger::GetLogger();
    log.SetOutput(nullptr);
    log.SetExitFunc(nullptr);
    log.SetLevel(logger::Level::kInfo);
    std::filesystem::remove_all(dir_);
  }

  void SetEnv(const std::string& name, const std::string& value) {
    // Only the first call for a name saves the old value, so setting a variable twice still
    // restores what stood before the test. A nullopt records that it was unset.
    if (!saved_env_.count(name)) {
      const char* old = ::getenv(name.c_str());
      saved_env_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    ::setenv(name.c_str(), value.c_str(), 1);
  }

  std::string Log() const {
    std::string all;
    for (const auto& l : lines_) all += l;
    return all;
  }
  int CountLines(const std::string& needle) const {
    int n = 0;
    // A line counts once, however often needle occurs in it.
    for (const auto& l : lines_) n += l.find(needle) != std::string::npos;
    return n;
  }

  std::filesystem::path dir_;
  std::vector<std::string> lines_;
  std::optional<int> exit_status_;
  std::map<std::string, std::optional<std::string>> saved_env_;
};

}  // namespace norq::config
