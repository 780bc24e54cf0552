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
#include <unistd.h>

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
  // Opens the suite's seeds over the test Redis and the MongoDB stand-in,
  // in the database "norq_e2e_<stem>_<pid>"; false, with nothing opened,
  // when the services or the gateway stand-in are missing (SetUp then
  // skips or fails).
  static bool OpenMongoSeeds(const std::string& stem) {
    const std::string redis = Env("NORQ_TEST_REDIS_ADDR");
    std::string missing;
    if (redis.empty() || !MasterStoreAvailable(false, &missing) || !HaveGateway()) return false;
    id_ = std::to_string(::getpid());
    seed_ = new ControlPlaneSeed(Env("NORQ_TEST_MONGO_URL"), redis, "norq_e2e_" + stem + "_" + id_);
    master_ = NewMongoSeed(seed_).release();
    return true;
  }
  // Starts vorl-norq on a free port with Config's configuration; env holds
  // further NAME=value entries of its environment.
  static void Serve(const std::string& settings, const std::string& logLevel,
                    const std::vector<std::string>& env = {}) {
    port_ = FreePort();
    std::vector<std::string> entries = {"VORL_LOGLEVEL=" + logLevel};
    entries.insert(entries.end(), env.begin(), env.end());
    process_ = new ServingProcess(Config(port_, settings), entries);
  }
  // The configuration of a server on port with the master store's
  // analytics section; settings (", \"name\": value" pairs, or "") go
  // beside it.
  static std::string Config(uint16_t port, const std::string& settings) {
    std::string config = ServerConfig(port);
    config.resize(config.rfind(", \"analytics\""));
    return config + settings + R"(, "analytics": )" + master_->AnalyticsSection() + "}";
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
