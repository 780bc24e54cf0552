// The cloud stand-in process for the tests: started with a fresh directory
// for the files it writes (CA, credential documents), its HTTPS and HTTP
// ports, and the HTTP test transport that sends the services' real host
// names to it.
//
// Thread-safety: one test at a time owns a stand-in.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>

namespace norq::cloud::testing {

class CloudStandIn {
 public:
  // google_token_life: the life of the Google tokens it issues ("1h").
  explicit CloudStandIn(const std::string& google_token_life = "1h");
  ~CloudStandIn();
  CloudStandIn(const CloudStandIn&) = delete;
  CloudStandIn& operator=(const CloudStandIn&) = delete;

  bool Ok() const { return https_port_ > 0; }
  const std::string& Dir() const { return dir_; }
  std::string File(const std::string& name) const { return dir_ + "/" + name; }
  // How many tokens of a kind ("ya29.imp", "azure", "ASIAROLE") it issued.
  int Count(const std::string& kind) const;

 private:
  std::string dir_;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int https_port_ = 0;
  int http_port_ = 0;
};

// Sets and unsets an environment variable for a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();

 private:
  std::string name_;
  bool had_;
  std::string old_;
};

}  // namespace norq::cloud::testing

// Skips (or fails, when the services are required) without the stand-in.
#define NORQ_REQUIRE_CLOUD_STANDIN(var, ...)                                      \
  ::norq::cloud::testing::CloudStandIn var{__VA_ARGS__};                          \
  if (!var.Ok()) {                                                                \
    if (std::getenv("NORQ_TEST_REQUIRE_SERVICES")) FAIL() << "no cloud stand-in"; \
    GTEST_SKIP() << "the cloud stand-in is not built (no go)";                    \
  }
