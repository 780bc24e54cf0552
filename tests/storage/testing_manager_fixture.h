// Shared pieces of the storage manager's integration tests: the storage
// section for each kind of test deployment, managers over slots of the
// test's own, raw commands for checking what Redis holds, and a collector
// of the package's log lines.
//
// Thread-safety: LogCapture may be written from any thread; the rest
// belongs to one test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/kesp_config.h"
#include "internal/storage/temporal/storage_manager.h"
#include "redis/reply.h"
#include "testing_services.h"

namespace norq::internal::storage::temporal::testing {

enum class Deployment { kSingle, kCluster, kSentinel };

std::string DeploymentName(Deployment d);

// The section for d from the services' environment; empty addresses when a
// variable is missing (the caller reports it with NORQ_REQUIRE_SERVICE).
config::StorageConfig SectionFor(Deployment d, std::string* missing);

// A section for a single node at addr ("host:port").
config::StorageConfig SingleNode(const std::string& addr);

std::shared_ptr<StorageManager> MakeManager(const std::string& prefix,
                                            const config::StorageConfig& cfg,
                                            std::shared_ptr<ConnectorSlots> slots,
                                            bool key_logging = false);

// One command through the manager's connected client.
redis::Reply Raw(StorageManager& m, std::vector<std::string> cmd);

// A text unique to this process and call, for key names.
std::string Unique(const std::string& stem);

// Collects the lines of the process-wide logger at debug level while it
// lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<std::string> Lines() const;
  // The lines that contain text.
  std::vector<std::string> Matching(const std::string& text) const;
  bool Contains(const std::string& text) const { return !Matching(text).empty(); }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

// Fixture of the tests that run on every deployment.
class OnEveryDeployment : public ::testing::TestWithParam<Deployment> {
 protected:
  void SetUp() override;
  std::shared_ptr<StorageManager> Manager(const std::string& prefix, bool key_logging = false);

  config::StorageConfig cfg_;
  std::shared_ptr<ConnectorSlots> slots_ = std::make_shared<ConnectorSlots>();
};

}  // namespace norq::internal::storage::temporal::testing
