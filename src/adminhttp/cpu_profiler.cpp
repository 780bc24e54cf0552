#include "adminhttp/cpu_profiler.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "base/gofmt.h"

namespace norq::adminhttp {
namespace {

constexpr int kHz = 100;
constexpr int kMaxDepth = 48;
constexpr size_t kMaxSamples = 1 << 16;
// Frames of the signal handler and the kernel's trampoline above the
// interrupted code.
constexpr int kSkipFrames = 2;

struct Sample {
  std::atomic<int> depth{0};
  void* pcs[kMaxDepth];
};

Sample* Samples() {
  static Sample* samples = new Sample[kMaxSamples];
  return samples;
}
std::atomic<size_t> next_sample{0};
std::atomic<bool> sampling{false};
std::mutex profile_mu;

void OnProf(int, siginfo_t*, void*) {
  if (!sampling.load(std::memory_order_relaxed)) return;
  const int saved_errno = errno;
  const size_t i = next_sample.fetch_add(1, std::memory_order_relaxed);
  if (i < kMaxSamples) {
    Sample& s = Samples()[i];
    s.depth.store(backtrace(s.pcs, kMaxDepth), std::memory_order_release);
  }
  errno = saved_errno;
}

std::string Symbol(void* pc) {
  Dl_info info;
  if (dladdr(pc, &info) && info.dli_sname) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : info.dli_sname;
    std::free(demangled);
    return name;
  }
  char hex[2 + 2 * sizeof(void*) + 1];
  std::snprintf(hex, sizeof hex, "0x%zx", reinterpret_cast<size_t>(pc));
  return hex;
}

void itimer(int hz) {
  itimerval tv{};
  if (hz > 0) {
    tv.it_interval.tv_usec = 1000000 / hz;
    tv.it_value = tv.it_interval;
  }
  setitimer(ITIMER_PROF, &tv, nullptr);
}

// The error answer of Go's profile handlers.
httphandler::Response ServeError(int status, const std::string& text) {
  httphandler::Response r = httphandler::Error(text, status);
  r.headers.emplace_back("X-Go-Pprof", "1");
  return r;
}

}  // namespace

base::Error CPUProfile(int64_t seconds, std::string* out) {
  std::unique_lock lock(profile_mu, std::try_to_lock);
  if (!lock.owns_lock()) return base::New("cpu profiling already in use");
  Samples();
  void* warm[4];
  backtrace(warm, 4);  // loads the unwinder outside the signal handler

  struct sigaction sa {
  }, old{};
  sa.sa_sigaction = OnProf;
  sa.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&sa.sa_mask);
  if (sigaction(SIGPROF, &sa, &old) != 0) return base::New("cannot install the SIGPROF handler");
  next_sample.store(0);
  sampling.store(true);
  itimer(kHz);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  itimer(0);
  sampling.store(false);
  // A signal raised just before the timer stopped may still be running.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  sigaction(SIGPROF, &old, nullptr);

  const size_t n = std::min(next_sample.load(), kMaxSamples);
  std::map<std::string, int64_t> stacks;
  std::map<void*, std::string> names;
  for (size_t i = 0; i < n; ++i) {
    Sample& s = Samples()[i];
    const int depth = s.depth.exchange(0, std::memory_order_acquire);
    std::string line;
    for (int f = depth - 1; f >= kSkipFrames; --f) {
      auto [it, fresh] = names.try_emplace(s.pcs[f]);
      if (fresh) it->second = Symbol(s.pcs[f]);
      if (!line.empty()) line.push_back(';');
      line += it->second;
    }
    if (!line.empty()) ++stacks[line];
  }
  out->clear();
  for (const auto& [stack, count] : stacks) *out += stack + " " + std::to_string(count) + "\n";
  return {};
}

httphandler::Response ProfileHandler(const httphandler::Request& req) {
  int64_t seconds = 0;
  const std::string text = req.Query("seconds");
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (ec != std::errc() || end != text.data() + text.size() || seconds <= 0)
    seconds = kDefaultProfileSeconds;
  // Without a bound one request could hold the profiler and a handler
  // thread for as long as it asked. Go's handler refuses a profile as long
  // as the write time-out too, because its time-out runs from the request;
  // ours runs from the answer, so a profile of exactly that length is still
  // written, and the default 30 seconds fit the default time-out.
  const double limit = std::chrono::duration<double>(req.write_timeout).count();
  if (limit > 0 && static_cast<double>(seconds) > limit)
    return ServeError(400, kProfileExceedsWriteTimeout);
  httphandler::Response r;
  if (base::Error err = CPUProfile(seconds, &r.body)) {
    return ServeError(500, base::Sprintf("Could not enable CPU profiling: %v", err));
  }
  r.content_type = "text/plain; charset=utf-8";
  r.headers.emplace_back("Content-Disposition", "attachment; filename=\"profile\"");
  return r;
}

httphandler::Response ProfileIndexHandler(const httphandler::Request& req) {
  if (req.path != "/debug/pprof/") return httphandler::Error("Unknown profile", 404);
  httphandler::Response r;
  r.content_type = "text/html; charset=utf-8";
  r.body =
      "<html>\n<head>\n<title>/debug/pprof/</title>\n</head>\n<body>\n/debug/pprof/<br>\n<br>\n"
      "Types of profiles available:\n<table>\n"
      "<tr><td><a href=\"profile?seconds=30\">profile</a></td>"
      "<td>CPU profile: collapsed stacks sampled at 100 Hz; ?seconds=N sets the duration "
      "(30 by default).</td></tr>\n"
      "</table>\n</body>\n</html>\n";
  return r;
}

}  // namespace norq::adminhttp
