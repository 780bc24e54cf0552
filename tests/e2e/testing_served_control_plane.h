// ServedControlPlaneTest: the base of end-to-end suites that run one real
// vorl-norq, for all their tests, over a control plane seeded into Redis
// and a master store. It holds the suite's seeds and process (one set per
// Suite, the test class deriving from it; Suite::kOnPostgres says which
// master store it needs), starts the process, ends it with the suite's
// keys, and checks at the start of each test that everything is there.
//
// Thread-safety: the suite's test thread owns everything here.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "testing_control_plane_seed.h"
#include "testing_gateway_process.h"
#include "testing_master_store_seed.h"
#include "testing_serving_process.h"

namespace norq::e2e {

template <class Suite>
class ServedControlPlaneTest : public ::testing::Test {
 protected:
  // Starts vorl-norq on a free port with the master store's analytics
  // section; settings (", \"name\": value" pairs, or "") go beside it, and
  // env (NAME=value entries) into its environment.
  static void Serve(const std::string& settings, const std::string& logLevel,
                    std::vector<std::string> env = {}) {
    port_ = FreePort();
    std::string config = ServerConfig(port_);
    config.resize(config.rfind(", \"analytics\""));
    config += settings + R"(, "analytics": )" + master_->AnalyticsSection() + "}";
    env.push_back("VORL_LOGLEVEL=" + logLevel);
    process_ = new ServingProcess(config, env);
  }

  // Stops the process, deletes the Redis keys that match each pattern
  // and drops the seeds (seed_ is null when the services were missing).
  static void EndServing(std::initializer_list<std::string> patterns) {
    delete process_;
    process_ = nullptr;
    for (const std::string& pattern : patterns) {
      if (!seed_) break;
      seed_->Redis({"EVAL",
                    "for _,k in ipairs(redis.call('KEYS', ARGV[1])) do redis.call('DEL', k) end",
                    "0", pattern});
    }
    delete master_;
    master_ = nullptr;
    delete seed_;
    seed_ = nullptr;
  }

  void SetUp() override {
    std::string missing;
    if (Env("NORQ_TEST_REDIS_ADDR").empty() ||
        !MasterStoreAvailable(Suite::kOnPostgres, &missing)) {
      if (!Env("NORQ_TEST_REQUIRE_SERVICES").empty()) FAIL() << "test services are not set";
      GTEST_SKIP() << "NORQ_TEST_REDIS_ADDR is not set or " << missing;
    }
    if (!HaveGateway()) GTEST_SKIP() << kNoGateway;
    ASSERT_FALSE(seed_failed_) << "seeding the master store failed";
    ASSERT_TRUE(process_ && process_->Running()) << (process_ ? process_->Log() : "");
  }

  inline static std::string id_;
  inline static uint16_t port_ = 0;
  inline static ControlPlaneSeed* seed_ = nullptr;
  inline static MasterStoreSeed* master_ = nullptr;
  inline static ServingProcess* process_ = nullptr;
  inline static bool seed_failed_ = false;
};

}  // namespace norq::e2e
