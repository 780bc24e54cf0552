/*
 * Routes the shared analytics logger into the fixture's members for the length of a test, and
 * afterwards unsets the variables the test set.
 */
#include "analytics/ulvos/testing_env.h"

#include <stdlib.h>

#include "analytics/logger/log.h"
#include "analytics/ulvos/ulvo_env.h"

namespace norq::analytics::ulvos::testing {

void EnvTest::Set(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
  names_.push_back(name);
}

void EnvTest::SetUp() {
  auto& log = analytics::logger::Log();
  log.SetLevel(::norq::logger::Level::kDebug);
  log.SetTerminal(false);
  log.SetOutput([this](std::string_view line) { lines_ += line; });
  log.SetExitFunc([this](int status) { exit_status_ = status; });
}

void EnvTest::TearDown() {
  for (const auto& n : names_) ::unsetenv(n.c_str());
  auto& log = analytics::logger::Log();
  // The sinks capture this, so they are detached before the fixture is destroyed.
  log.SetOutput(nullptr);
  log.SetExitFunc(nullptr);
  SetKVResolver(nullptr);
}

}  // namespace norq::analytics::ulvos::testing
