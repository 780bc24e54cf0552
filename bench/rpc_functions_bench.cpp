// "GetApiDefinitions", "GetKey" and "GetKeys" round trips against a running vorl-norq
// through the library's own RPC client: calls per second, p99 latency and,
// for the definitions, answer bytes per second, plain and compressed. Read
// the figures beside those of quobe_bench's "Ping".
//
// The server must already hold what the calls read: an organisation with
// hybrid mode on and its API definitions in the master store (1,000 for
// the figures we report), a session key naming it, and a key of the
// organisation for "GetKey" and "GetKeys". The benchmark logs in with the key first, so every call
// after that is an authenticated one. "Warm" calls follow a first call that filled the
// organisation's cache; "cold" is that first call alone, measured once per connection after the
// server started.
//
// Environment:
//   NORQ_BENCH_RPC_ADDR     the server, host:port (required)
//   NORQ_BENCH_RPC_KEY      a session key of the organisation (required)
//   NORQ_BENCH_RPC_ORG      the organisation's id (required)
//   NORQ_BENCH_RPC_GETKEY   the key "GetKey" reads (default: the session key)
//   NORQ_BENCH_RPC_GETKEYS  the filter "GetKeys" lists (default: that key)
//   NORQ_BENCH_RPC_SECONDS  measured seconds per case (default 3)
//   NORQ_BENCH_RPC_THREADS  calling threads (default 8)
//   NORQ_BENCH_RPC_PID      the server's process id: its VmRSS and VmHWM
//                           after the cold call are reported (MB)
//   NORQ_BENCH_RPC_READ_US  the time the store takes to hand over the same
//                           rows by itself: the cold call's ratio to it
//   NORQ_BENCH_RPC_TEXT_BYTES  the stored documents' text: the memory's
//                           ratios to it
//
// bench-deps: norq::quobe norq::models norq::base
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "models/rpc_requests.h"
#include "quobe/client/client.h"
#include "quobe/client_dispatcher.h"
#include "quobe/dispatcher.h"

namespace {

namespace quobe = norq::quobe;
namespace models = norq::models;
using Clock = std::chrono::steady_clock;

std::string Env(const char* name, const char* fallback = "") {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

struct Target {
  std::string addr, key, org, getkey, getkeys;
  int seconds = 3, threads = 8;
};

Target ReadTarget() {
  // The requests travel as the gateway's registered types, as a gateway
  // registers them before it dials.
  static const bool registered = [] {
    if (norq::base::Error err = models::RegisterRPCPayloadTypes()) {
      throw std::runtime_error(err.Message());
    }
    return true;
  }();
  (void)registered;
  Target t{Env("NORQ_BENCH_RPC_ADDR"),
           Env("NORQ_BENCH_RPC_KEY"),
           Env("NORQ_BENCH_RPC_ORG"),
           "",
           "",
           std::stoi(Env("NORQ_BENCH_RPC_SECONDS", "3")),
           std::stoi(Env("NORQ_BENCH_RPC_THREADS", "8"))};
  t.getkey = Env("NORQ_BENCH_RPC_GETKEY", t.key.c_str());
  t.getkeys = Env("NORQ_BENCH_RPC_GETKEYS", t.getkey.c_str());
  return t;
}

quobe::transport::Value DefRequest(const std::string& org) {
  models::DefRequest req;
  req.OrgId = org;
  return quobe::transport::Value::Of(norq::reflect::Ptr<models::DefRequest>::Make(req));
}

// VmRSS and VmHWM of /proc/<pid>/status in bytes (0 when unreadable).
std::pair<double, double> Resident(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/status");
  double rss = 0, hwm = 0;
  for (std::string line; std::getline(in, line);) {
    auto kb = [&line](const char* name, double* out) {
      if (line.rfind(name, 0) == 0) *out = std::stod(line.substr(std::string(name).size())) * 1024;
    };
    kb("VmRSS:", &rss);
    kb("VmHWM:", &hwm);
  }
  return {rss, hwm};
}

// One connection, logged in.
struct Session {
  quobe::client::Client client;
  std::unique_ptr<quobe::DispatcherClient> calls;
  Session(const Target& t, bool compressed) {
    client.Addr = t.addr;
    client.DisableCompression = !compressed;
    client.LogError = quobe::transport::NilErrorLogger;
    client.Start();
    calls = std::make_unique<quobe::DispatcherClient>(client, "");
    auto [ok, err] = calls->Call("Login", quobe::transport::Value::Of(t.key));
    if (err || !ok.As<bool>() || !*ok.As<bool>()) throw std::runtime_error("login failed");
  }
  ~Session() { client.Stop(); }
};

enum class Call { kDefinitions, kGetKey, kGetKeys };

void Run(benchmark::State& state, Call call, bool compressed) {
  const Target t = ReadTarget();
  if (t.addr.empty() || t.key.empty() || t.org.empty()) {
    state.SkipWithError("set NORQ_BENCH_RPC_ADDR, NORQ_BENCH_RPC_KEY and NORQ_BENCH_RPC_ORG");
    return;
  }
  Session s(t, compressed);
  const bool definitions = call == Call::kDefinitions;
  const quobe::transport::Value request = definitions ? DefRequest(t.org)
                                          : call == Call::kGetKey
                                              ? quobe::transport::Value::Of(t.getkey)
                                              : quobe::transport::Value::Of(t.getkeys);
  const std::string func = definitions             ? "GetApiDefinitions"
                           : call == Call::kGetKey ? "GetKey"
                                                   : "GetKeys";
  auto once = [&]() -> size_t {
    auto [answer, err] = s.calls->Call(func, request);
    if (err) throw std::runtime_error(func + ": " + err.Message());
    const std::string* text = answer.As<std::string>();
    return text ? text->size() : 0;
  };
  auto cold_start = Clock::now();
  once();
  const double first_us =
      std::chrono::duration<double, std::micro>(Clock::now() - cold_start).count();
  const std::string pid = Env("NORQ_BENCH_RPC_PID");
  const auto [rss, hwm] = pid.empty() ? std::pair<double, double>{0, 0} : Resident(pid);
  const double read_us = std::stod(Env("NORQ_BENCH_RPC_READ_US", "0"));
  const double text_bytes = std::stod(Env("NORQ_BENCH_RPC_TEXT_BYTES", "0"));
  for (auto _ : state) {
    std::atomic<uint64_t> bytes{0};
    std::vector<std::vector<double>> lat(t.threads);
    const auto end = Clock::now() + std::chrono::seconds(t.seconds);
    std::vector<std::thread> workers;
    for (int i = 0; i < t.threads; ++i) {
      workers.emplace_back([&, i] {
        while (Clock::now() < end) {
          auto start = Clock::now();
          bytes += once();
          lat[i].push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
      });
    }
    for (auto& w : workers) w.join();
    std::vector<double> all;
    for (auto& l : lat) all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    const double secs = t.seconds;
    state.counters["calls_per_s"] = all.size() / secs;
    state.counters["p99_us"] = all.empty() ? 0 : all[all.size() * 99 / 100];
    state.counters["first_call_us"] = first_us;
    if (definitions && read_us > 0) state.counters["first_vs_read"] = first_us / read_us;
    if (definitions && rss > 0) {
      state.counters["rss_MB"] = rss / 1e6;
      state.counters["hwm_MB"] = hwm / 1e6;
      if (text_bytes > 0) {
        state.counters["rss_vs_text"] = rss / text_bytes;
        state.counters["hwm_vs_text"] = hwm / text_bytes;
      }
    }
    if (definitions) state.counters["answer_MB_per_s"] = bytes.load() / secs / 1e6;
    state.SetIterationTime(secs);
  }
}

void BM_GetApiDefinitions(benchmark::State& state) {
  Run(state, Call::kDefinitions, state.range(0) != 0);
}
void BM_GetKey(benchmark::State& state) { Run(state, Call::kGetKey, state.range(0) != 0); }
void BM_GetKeys(benchmark::State& state) { Run(state, Call::kGetKeys, state.range(0) != 0); }

BENCHMARK(BM_GetApiDefinitions)
    ->ArgName("compressed")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime();
BENCHMARK(BM_GetKey)->ArgName("compressed")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime();
BENCHMARK(BM_GetKeys)->ArgName("compressed")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime();

}  // namespace
