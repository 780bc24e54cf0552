/*
 * Builds storage managers for a chosen Redis deployment and gives the tests ways to look behind
 * them. SetUp turns the deployment parameter into a storage section from environment variables,
 * and Manager then connects a manager with that section and the fixture's slots. Raw reaches Redis
 * through that same connection, so a manager must be connected first. LogCapture takes over the
 * process-wide logger's output for as long as it lives.
 */
#include "testing_manager_fixture.h"

#include <unistd.h>

#include <atomic>
#include <sstream>

#include "logger/logger.h"
#include "redis/universal_client.h"

namespace norq::internal::storage::temporal::testing {

std::string DeploymentName(Deployment d) {
  switch (d) {
    case Deployment::kSingle:
      return "single";
    case Deployment::kCluster:
      return "cluster";
    case Deployment::kSentinel:
      return "sentinel";
  }
  return "?";
}

config::StorageConfig SingleNode(const std::string& addr) {
  config::StorageConfig cfg;
  cfg.Addrs = reflect::Slice<std::string>{addr};
  cfg.Timeout = 2;
  return cfg;
}

config::StorageConfig SectionFor(Deployment d, std::string* missing) {
  auto env = [&](const char* name) {
    std::string v = ::norq::redis::testing::ServiceEnv(name);
    // Only the first missing variable is kept, so with both sentinel variables unset the address
    // is the one reported.
    if (v.empty() && missing->empty()) *missing = name;
    return v;
  };
  config::StorageConfig cfg;
  cfg.Timeout = 2;
  switch (d) {
    case Deployment::kSingle:
      cfg.Addrs = reflect::Slice<std::string>{env("NORQ_TEST_REDIS_ADDR")};
      break;
    case Deployment::kCluster: {
      cfg.EnableCluster = true;
      cfg.Addrs = reflect::Slice<std::string>::Empty();
      std::stringstream all(env("NORQ_TEST_REDIS_CLUSTER_ADDRS"));
      // "a:1,b:2" gives two addresses; an empty text gives none, because the first getline already
      // fails.
      for (std::string a; std::getline(all, a, ',');) cfg.Addrs.push_back(a);
      break;
    }
    case Deployment::kSentinel:
      cfg.Addrs = reflect::Slice<std::string>{env("NORQ_TEST_SENTINEL_ADDR")};
      cfg.MasterName = env("NORQ_TEST_SENTINEL_MASTER");
      break;
  }
  return cfg;
}

std::shared_ptr<StorageManager> MakeManager(const std::string& prefix,
                                            const config::StorageConfig& cfg,
                                            std::shared_ptr<ConnectorSlots> slots,
                                            bool key_logging) {
  return std::make_shared<StorageManager>(prefix, false, cfg, key_logging, std::move(slots));
}

redis::Reply Raw(StorageManager& m, std::vector<std::string> cmd) {
  std::shared_ptr<redis::UniversalClient> client;
  auto conn = m.Conn();
  redis::Reply reply;
  // As receives a pointer to client and fills it through that pointer, so both its result and the
  // pointer itself are checked before use.
  if (!conn || !conn->As(std::any(&client)) || !client) {
    ADD_FAILURE() << "manager not connected";
    return reply;
  }
  base::Error err = client->Do(cmd, redis::kNoDeadline, &reply);
  // An error that Redis itself answered is left in the reply for the caller to examine. Only an
  // error without such a reply, such as a broken connection, fails the test.
  EXPECT_FALSE(err && !reply.IsError()) << cmd[0] << ": " << err.Message();
  return reply;
}

std::string Unique(const std::string& stem) {
  // The process id separates test processes running at once, the counter separates calls: "k"
  // becomes "k-4242-0", then "k-4242-1".
  static std::atomic<int> n{0};
  return stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(n++);
}

LogCapture::LogCapture() {
  logger::Logger& log = logger::GetLogger();
  log.SetTerminal(false);
  log.SetLevel(logger::Level::kDebug);
  // The line is a view, so its text is copied, under the lock because other threads may be
  // logging.
  log.SetOutput([this](std::string_view line) {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.emplace_back(line);
  });
}

LogCapture::~LogCapture() {
  logger::Logger& log = logger::GetLogger();
  // The output function holds a pointer to this object, so it is taken away before the object's
  // lines are destroyed.
  log.SetOutput(nullptr);
  log.SetLevel(logger::Level::kInfo);
}

std::vector<std::string> LogCapture::Lines() const {
  std::lock_guard<std::mutex> lock(mu_);
  return lines_;
}

std::vector<std::string> LogCapture::Matching(const std::string& text) const {
  std::vector<std::string> out;
  // Lines takes the lock and returns a copy. Locking mu_ here as well would lock a non-recursive
  // mutex twice.
  for (const std::string& l : Lines()) {
    if (l.find(text) != std::string::npos) out.push_back(l);
  }
  return out;
}

void OnEveryDeployment::SetUp() {
  std::string missing;
  cfg_ = SectionFor(GetParam(), &missing);
  // Both outcomes return from SetUp and keep the test body from running, so no test starts with an
  // incomplete section.
  if (!missing.empty()) {
    if (::norq::redis::testing::ServicesRequired()) FAIL() << missing << " is not set";
    GTEST_SKIP() << missing << " is not set (run scripts/test-services start)";
  }
}

std::shared_ptr<StorageManager> OnEveryDeployment::Manager(const std::string& prefix,
                                                           bool key_logging) {
  auto m = MakeManager(prefix, cfg_, slots_, key_logging);
  // A failed connection is recorded without stopping the test; the manager is returned either way.
  EXPECT_FALSE(m->Connect());
  return m;
}

}  // namespace norq::internal::storage::temporal::testing
