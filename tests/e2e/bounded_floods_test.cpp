// Floods a logged-in gateway can send, end to end on the built vorl-norq
// over the test Redis and MongoDB, driven by the Go gateway stand-in: group
// logins with ever new group ids, and definition requests with ever new
// tag lists. The index sets, the listener's work per event and the
// process's memory stay bounded. The bridge runs with a group limit of 40
// per organisation (the environment's setting), so that the flood passes
// it quickly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "testing_control_plane_seed.h"
#include "testing_gateway_process.h"
#include "testing_master_store_seed.h"
#include "testing_served_control_plane.h"
#include "testing_serving_process.h"

namespace norq::e2e {
namespace {

const std::string kOrg = ProcessObjectID("5b0d", 1);
constexpr int kGroupLimit = 40;
// The API every tag list below chooses: about a megabyte of JSON.
constexpr size_t kBigNameBytes = 1 << 20;

constexpr char kTrue[] = "bool:true||";
constexpr char kFalse[] = "bool:false||";

// The resident set of process pid in bytes, 0 when unreadable.
size_t ResidentBytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

class BoundedFloodsTest : public ServedControlPlaneTest<BoundedFloodsTest> {
 public:
  static constexpr bool kOnPostgres = false;

 protected:
  static void SetUpTestSuite() {
    if (!OpenMongoSeeds("floods")) return;
    SeededAPI big;
    big.api_id = "api-big-" + id_;
    big.name = std::string(kBigNameBytes, 'n');
    big.org = kOrg;
    big.tags = {"a"};
    SeededAPI small;
    small.api_id = small.name = "api-small-" + id_;
    small.org = kOrg;
    if (!master_->Organisation(kOrg, true) || !master_->API(big) || !master_->API(small)) {
      seed_failed_ = true;
      return;
    }
    seed_->Redis({"SET", "vorl-admin-api-" + Key(), R"({"UserData":{"org_id":")" + kOrg + R"("}})",
                  "EX", "600"});
    // Under AddressSanitizer freed blocks wait in a quarantine of 256 MiB
    // before they are reused, which would hide what the process keeps.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string inherited = asan ? asan : "";
    setenv("ASAN_OPTIONS", (inherited + ":quarantine_size_mb=1").c_str(), 1);
    Serve(R"(, "sync_worker_config": {"enabled": true, "warmup_time": 1})", "info",
          {"VORL_NORQ_GROUPS_MAXPERORG=" + std::to_string(kGroupLimit)});
    if (asan) {
      setenv("ASAN_OPTIONS", inherited.c_str(), 1);
    } else {
      unsetenv("ASAN_OPTIONS");
    }
  }
  static void TearDownTestSuite() { EndServing({"*" + id_ + "*", "*" + kOrg + "*"}); }

  static std::string Key() { return "e2e-floods-" + id_; }
  std::string Client() const {
    return "gw-" + id_ + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  static std::string Tail() {
    const std::string log = process_ ? process_->Log() : "";
    return log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
  }
  static std::string GroupLogin(const std::string& group) {
    return "LoginWithGroup:rec=*models.GroupLoginRequest:{\"UserKey\":\"" + Key() +
           "\",\"GroupID\":\"" + group + "\"}";
  }
  static std::string Count(const std::string& set) {
    return seed_->Redis({"SCARD", "vorl-kesp-cachev5-" + set});
  }

  // Runs the calls on one connection; answers by call id.
  std::map<int, std::string> Calls(const std::vector<std::string>& calls) {
    std::vector<std::string> args = {"-addr",  LoopbackAddr(port_), "-preamble", "-id",
                                     Client(), "-dial-wait",        "60s",       "-timeout",
                                     "60s"};
    int n = 0;
    for (const std::string& call : calls) args.push_back(std::to_string(++n) + ":." + call);
    GatewayRun run = RunGateway(args);
    EXPECT_EQ(run.status, 0) << (run.lines.empty() ? "" : run.lines.back());
    std::map<int, std::string> out;
    for (const std::string& line : run.lines) {
      size_t bar = line.find('|');
      if (bar != std::string::npos) out[std::stoi(line.substr(0, bar))] = line.substr(bar + 1);
    }
    return out;
  }
};

TEST_F(BoundedFloodsTest, GroupLoginsWithNewIdsStopAtTheLimit) {
  constexpr int kRuns = 10, kPerRun = 10;
  int admitted = 0, refused = 0;
  for (int run = 0; run < kRuns; ++run) {
    std::vector<std::string> calls;
    for (int i = 0; i < kPerRun; ++i)
      calls.push_back(GroupLogin("g" + std::to_string(run * kPerRun + i)));
    // An id beyond the length limit is refused whatever the count.
    calls.push_back(GroupLogin(std::string(257, 'L')));
    auto r = Calls(calls);
    ASSERT_EQ(r.size(), calls.size()) << Tail();
    EXPECT_EQ(r[kPerRun + 1], kFalse);
    for (int i = 1; i <= kPerRun; ++i) {
      if (r[i] == kTrue) {
        ++admitted;
      } else {
        EXPECT_EQ(r[i], kFalse);
        ++refused;
      }
    }
  }
  // Logins of one connection run side by side, so those racing at the
  // limit may pass it together: at most one run's worth.
  const int groups = std::stoi(Count("groups-" + kOrg));
  EXPECT_GE(groups, kGroupLimit);
  EXPECT_LT(groups, kGroupLimit + kPerRun);
  EXPECT_EQ(admitted, groups);
  EXPECT_EQ(std::stoi(Count("aaa-reload-groups-" + kOrg)), groups);
  EXPECT_EQ(std::stoi(Count("aaa-idp-reload-groups-" + kOrg)), groups);
  EXPECT_EQ(process_->LinesWith({"level=warning", "Group login refused for orgID:" + kOrg}).size(),
            size_t(refused + kRuns))
      << Tail();
  EXPECT_LE(process_->LinesWith({"Synchronization triggered for orgID:" + kOrg}).size(),
            size_t(groups));

  // A group already registered still logs in.
  EXPECT_EQ(Calls({GroupLogin("g0")})[1], kTrue);

  // One keyspace event reaches every registered group's backlog, and only
  // those, in bounded time.
  ASSERT_NE(process_->WaitForLine({"Subscription started", "vorl.cluster.keyspace.ops"},
                                  std::chrono::seconds(30)),
            "")
      << Tail();
  const std::string key = "e2e-floods-k-" + id_;
  const auto published = std::chrono::steady_clock::now();
  seed_->Redis(
      {"PUBLISH", "vorl.cluster.keyspace.ops",
       R"({"event":"key_event.update","data":{"Org":")" + kOrg + R"(","Key":")" + key + R"("}})"});
  const std::string count_backlogs =
      "local n=0 for _,g in ipairs(redis.call('SMEMBERS', KEYS[1])) do "
      "if redis.call('SISMEMBER', 'vorl-kesp-cachev5-'..g, ARGV[1])==1 then n=n+1 end end "
      "return n";
  int reached = 0;
  while (std::chrono::steady_clock::now() - published < std::chrono::seconds(30)) {
    reached = std::stoi(
        seed_->Redis({"EVAL", count_backlogs, "1", "vorl-kesp-cachev5-groups-" + kOrg, key}));
    if (reached == groups) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const auto took = std::chrono::steady_clock::now() - published;
  EXPECT_EQ(reached, groups) << Tail();
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_EQ(Count(kOrg + ".g99"), "0");
}

TEST_F(BoundedFloodsTest, TagListVariationsKeepMemoryBounded) {
  auto definitions = [](const std::string& tags) {
    return "GetApiDefinitions:rec=*models.DefRequest:{\"OrgId\":\"" + kOrg + "\",\"Tags\":[" +
           tags + "]}";
  };
  ASSERT_EQ(Calls({"Login:str=" + Key()})[1], kTrue) << Tail();
  // Warm: the organisation loaded, its full answer built and kept.
  auto warm = Calls({definitions(""), definitions("")});
  ASSERT_GT(warm[1].size(), kBigNameBytes) << warm[1] << Tail();
  const size_t before = ResidentBytes(process_->Pid());
  ASSERT_GT(before, 0u);

  constexpr int kRuns = 10, kPerRun = 10;
  for (int run = 0; run < kRuns; ++run) {
    std::vector<std::string> calls;
    for (int i = 0; i < kPerRun; ++i) {
      calls.push_back(definitions("\"a\",\"x" + std::to_string(run * kPerRun + i) + "\""));
    }
    auto r = Calls(calls);
    for (int i = 1; i <= kPerRun; ++i) {
      ASSERT_GT(r[i].size(), kBigNameBytes) << r[i].substr(0, 200);
      EXPECT_NE(r[i].find("api-big-" + id_), std::string::npos);
      EXPECT_EQ(r[i].find("api-small-" + id_), std::string::npos);
    }
  }
  // Keeping each of the first 64 answers would hold 64 MiB.
  const size_t after = ResidentBytes(process_->Pid());
  EXPECT_LT(after, before + (32u << 20)) << "before " << before << " after " << after;
  EXPECT_TRUE(process_->Running());
}

}  // namespace
}  // namespace norq::e2e
