// Test support for the environment overlay: a fixture that sets variables
// for one test and removes them afterwards, with the analytics logger's
// lines and fatal exits captured, and a writer whose only own answers are
// its name and prefix setting.
//
// Thread-safety: a fixture belongs to its test's thread.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "analytics/ulvos/ulvo.h"

namespace norq::analytics::ulvos::testing {

class FakeUlvo : public CommonUlvoConfig {
 public:
  explicit FakeUlvo(std::string prefix = "") : prefix_(std::move(prefix)) {}
  std::string GetEnvPrefix() const override { return prefix_; }
  std::string GetName() const override { return "Fake Ulvo"; }
  base::Error Init(const reflect::Dynamic&) override { return {}; }
  std::unique_ptr<Ulvo> New() const override { return std::make_unique<FakeUlvo>(); }
  base::Error WriteData(const base::Context&, const Batch&) override { return {}; }

 private:
  std::string prefix_;
};

class EnvTest : public ::testing::Test {
 protected:
  void Set(const std::string& name, const std::string& value);
  void SetUp() override;
  void TearDown() override;
  std::vector<std::string> names_;
  std::string lines_;
  int exit_status_ = 0;
};

}  // namespace norq::analytics::ulvos::testing
