// Ping calls per second and latency percentiles of an RPC server over 1, 8
// and 64 connections with 64 calls in flight on each, compressed and not,
// and the memory the server spends per idle connection.
// bench/quobe_compare.sh runs it against vorl-norq and against the Go
// reference server (tools/rpc/refserver) and prints both side by side.
//
// The load side is lean so that it measures the server, not itself: every
// in-flight slot of a connection has a fixed request number and its request
// encoded once; a response is recognised by its number alone (after the
// first, which is decoded whole to check that the server answers true), and
// the slot's request is sent again at once. All requests that one read's
// responses release go out in one write with one sync flush.
//
// Environment:
//   NORQ_BENCH_RPC_ADDR     the server, host:port (required)
//   NORQ_BENCH_RPC_SECONDS  measured seconds per case (default 3)
//   NORQ_BENCH_RPC_THREADS  load threads (default 3)
//   NORQ_BENCH_RPC_PID      the server's process id: its CPU time per call, and
//                           the idle-memory case
//   NORQ_BENCH_RPC_IDLE     idle connections opened for it (default 5000)
//
// bench-deps: norq::quobe norq::encoding_gob ZLIB::ZLIB
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "encoding/gob/decoder.h"
#include "encoding/gob/encoder.h"
#include "encoding/gob/errors.h"
#include "quobe/transport/gob_codec.h"
#include "quobe/transport/wire_records.h"

namespace {

namespace gob = norq::encoding::gob;
namespace quobe = norq::quobe;
using Clock = std::chrono::steady_clock;

constexpr int kInFlight = 64;
constexpr char kPreambleMagic[] = "proto2";
constexpr char kClientId[] = "quobe-bench";
constexpr size_t kReadChunk = 64 * 1024;

std::string Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

int EnvInt(const char* name, int fallback) {
  return std::stoi(Env(name, std::to_string(fallback).c_str()));
}

int64_t Nanos(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// The stream a connection sends: request 1 with the type definitions it
// introduces (gob puts the payload's definition inside the first message),
// then one pre-encoded ".Ping" request per in-flight slot (request numbers
// 1..64) that needs none.
struct RequestStream {
  std::string first;
  std::vector<std::string> slot;  // index = request number
};

const RequestStream& Requests() {
  static const RequestStream stream = [] {
    if (auto err = quobe::transport::RegisterWireTypes()) throw std::runtime_error(err.Message());
    auto ping = [](uint64_t id) {
      return quobe::transport::wireRequest{
          id,
          quobe::transport::Value::Of(norq::reflect::Ptr<quobe::transport::dispatcherRequest>::Make(
              quobe::transport::dispatcherRequest{quobe::transport::Value(), ".Ping"}))};
    };
    gob::Encoder enc;
    RequestStream s;
    if (auto err = enc.Encode(ping(1), s.first)) throw std::runtime_error(err.Message());
    s.slot.resize(kInFlight + 1);
    for (uint64_t id = 1; id <= kInFlight; ++id) {
      if (auto err = enc.Encode(ping(id), s.slot[id])) throw std::runtime_error(err.Message());
    }
    return s;
  }();
  return stream;
}

// Reads one gob unsigned integer at p, or returns false when [p, end) ends
// first.
bool ReadUint(const unsigned char*& p, const unsigned char* end, uint64_t& v) {
  if (p >= end) return false;
  if (*p < 0x80) {
    v = *p++;
    return true;
  }
  size_t n = static_cast<size_t>(256 - *p);
  if (n > 8 || static_cast<size_t>(end - p) < n + 1) return false;
  v = 0;
  for (size_t i = 1; i <= n; ++i) v = v << 8 | p[i];
  p += n + 1;
  return true;
}

sockaddr_in ResolveAddr(const std::string& addr) {
  auto colon = addr.rfind(':');
  if (colon == std::string::npos) throw std::runtime_error("address without port: " + addr);
  std::string host = addr.substr(0, colon);
  if (host.empty()) host = "127.0.0.1";
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(host.c_str(), addr.substr(colon + 1).c_str(), &hints, &res) != 0 || !res)
    throw std::runtime_error("cannot resolve " + addr);
  sockaddr_in sa = *reinterpret_cast<sockaddr_in*>(res->ai_addr);
  freeaddrinfo(res);
  return sa;
}

void WriteFully(int fd, const std::string& data) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(std::string("send: ") + std::strerror(errno));
    off += static_cast<size_t>(n);
  }
}

// Connects and sends the preamble and the compression byte.
int Dial(const sockaddr_in& sa, bool compressed) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    throw std::runtime_error(std::string("connect: ") + std::strerror(errno));
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::string hello(kPreambleMagic);
  hello.push_back(static_cast<char>(sizeof kClientId - 1));
  hello.append(kClientId);
  hello.push_back(compressed ? 1 : 0);
  WriteFully(fd, hello);
  return fd;
}

// One load connection: its stream state in both directions and the send
// times of its slots.
class LoadConn {
 public:
  LoadConn(const sockaddr_in& sa, bool compressed) : compressed_(compressed) {
    fd_ = Dial(sa, compressed);
    if (compressed_) {
      if (deflateInit2(&def_, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK ||
          inflateInit2(&inf_, -15) != Z_OK)
        throw std::runtime_error("zlib init");
    }
    sent_.assign(kInFlight + 1, 0);
  }
  ~LoadConn() {
    if (compressed_) {
      deflateEnd(&def_);
      inflateEnd(&inf_);
    }
    ::close(fd_);
  }
  LoadConn(const LoadConn&) = delete;
  LoadConn& operator=(const LoadConn&) = delete;

  int fd() const { return fd_; }

  // Sends the definitions and one request, decodes its response whole and
  // checks it is true; leaves the connection blocking-free for the load.
  void Check() {
    const RequestStream& rs = Requests();
    Send(rs.first);
    gob::Decoder dec;
    std::string buf(kReadChunk, '\0');
    for (;;) {
      ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
      if (n <= 0) throw std::runtime_error("server closed the connection during the check");
      std::string plain;
      Inflate(buf.data(), static_cast<size_t>(n), plain);
      dec.Feed(plain);
      quobe::transport::wireResponse resp;
      norq::base::Error err = dec.Decode(resp);
      if (err == gob::ErrNeedMore()) continue;
      if (err) throw std::runtime_error("bad response: " + err.Message());
      auto* d = resp.Response.As<norq::reflect::Ptr<quobe::transport::dispatcherResponse>>();
      const bool* answer = d && *d ? (*d)->Response.As<bool>() : nullptr;
      if (resp.ID != 1 || !resp.Error.empty() || !answer || !*answer || !(*d)->Error.empty())
        throw std::runtime_error("the server did not answer Ping with true");
      break;
    }
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }

  // Sends every slot's request.
  void Start(int64_t now) {
    const RequestStream& rs = Requests();
    for (int id = 1; id <= kInFlight; ++id) {
      plain_out_.append(rs.slot[static_cast<size_t>(id)]);
      sent_[static_cast<size_t>(id)] = now;
    }
    FlushOut();
  }

  // Reads what is there, records the latency of every response that ends
  // inside [from, to) into samples, and sends the released slots again.
  // False when the connection broke.
  bool OnReadable(int64_t from, int64_t to, std::vector<int64_t>& samples) {
    const RequestStream& rs = Requests();
    char buf[kReadChunk];
    bool any = false;
    for (;;) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n <= 0) return false;
      Inflate(buf, static_cast<size_t>(n), in_);
      any = true;
      if (static_cast<size_t>(n) < sizeof buf) break;
    }
    if (!any) return true;
    const int64_t now = Nanos(Clock::now());
    const auto* begin = reinterpret_cast<const unsigned char*>(in_.data());
    const auto* p = begin + in_pos_;
    const auto* end = begin + in_.size();
    for (;;) {
      const unsigned char* msg = p;
      uint64_t len = 0;
      if (!ReadUint(p, end, len) || static_cast<uint64_t>(end - p) < len) {
        p = msg;
        break;
      }
      const unsigned char* body_end = p + len;
      uint64_t type_id = 0;
      uint64_t delta = 0;
      uint64_t id = 0;
      // Type definitions carry negative ids (odd in gob's sign encoding);
      // a response's first field is its request number.
      if (ReadUint(p, body_end, type_id) && (type_id & 1) == 0 && ReadUint(p, body_end, delta) &&
          delta == 1 && ReadUint(p, body_end, id) && id >= 1 && id <= kInFlight) {
        if (now >= from && now < to) samples.push_back(now - sent_[id]);
        ++answered_;
        sent_[id] = now;
        plain_out_.append(rs.slot[id]);
      }
      p = body_end;
    }
    in_pos_ = static_cast<size_t>(p - begin);
    if (in_pos_ == in_.size()) {
      in_.clear();
      in_pos_ = 0;
    }
    FlushOut();
    return true;
  }

  // Writes what the last flush could not.
  void OnWritable() { WritePending(); }
  bool WantsWrite() const { return wire_pos_ < wire_out_.size(); }
  // Responses received under load, inside the window or not.
  uint64_t answered() const { return answered_; }

 private:
  void Send(const std::string& plain) {
    plain_out_ = plain;
    Compress();
    WriteFully(fd_, wire_out_);
    wire_out_.clear();
    wire_pos_ = 0;
  }

  void Compress() {
    if (!compressed_) {
      wire_out_.append(plain_out_);
      plain_out_.clear();
      return;
    }
    def_.next_in = reinterpret_cast<Bytef*>(plain_out_.data());
    def_.avail_in = static_cast<uInt>(plain_out_.size());
    do {
      size_t old = wire_out_.size();
      wire_out_.resize(old + plain_out_.size() + 64);
      def_.next_out = reinterpret_cast<Bytef*>(wire_out_.data() + old);
      def_.avail_out = static_cast<uInt>(wire_out_.size() - old);
      deflate(&def_, Z_SYNC_FLUSH);
      wire_out_.resize(wire_out_.size() - def_.avail_out);
    } while (def_.avail_out == 0);
    plain_out_.clear();
  }

  void Inflate(const char* data, size_t n, std::string& out) {
    if (!compressed_) {
      out.append(data, n);
      return;
    }
    inf_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    inf_.avail_in = static_cast<uInt>(n);
    do {
      size_t old = out.size();
      out.resize(old + kReadChunk);
      inf_.next_out = reinterpret_cast<Bytef*>(out.data() + old);
      inf_.avail_out = static_cast<uInt>(kReadChunk);
      int rc = inflate(&inf_, Z_SYNC_FLUSH);
      out.resize(out.size() - inf_.avail_out);
      if (rc != Z_OK && rc != Z_BUF_ERROR) throw std::runtime_error("corrupt compressed response");
    } while (inf_.avail_in > 0 || inf_.avail_out == 0);
  }

  void FlushOut() {
    if (plain_out_.empty()) return;
    Compress();
    WritePending();
  }

  void WritePending() {
    while (wire_pos_ < wire_out_.size()) {
      ssize_t n =
          ::send(fd_, wire_out_.data() + wire_pos_, wire_out_.size() - wire_pos_, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      wire_pos_ += static_cast<size_t>(n);
    }
    if (wire_pos_ == wire_out_.size()) {
      wire_out_.clear();
      wire_pos_ = 0;
    }
  }

  int fd_ = -1;
  const bool compressed_;
  z_stream def_{};
  z_stream inf_{};
  std::vector<int64_t> sent_;
  std::string plain_out_;
  std::string wire_out_;
  size_t wire_pos_ = 0;
  std::string in_;
  size_t in_pos_ = 0;
  uint64_t answered_ = 0;
};

// CPU seconds (user and system) that process pid has used, or -1.
double CpuSeconds(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  // utime and stime are the 12th and 13th fields after the command name.
  for (int i = 1; i <= 13 && fields >> field; ++i) {
    if (i >= 12) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Runs the closed-loop load over conns connections for the configured time
// and fills the state's counters.
void RunLoad(benchmark::State& state, int conns, bool compressed) {
  const std::string addr = Env("NORQ_BENCH_RPC_ADDR", "");
  if (addr.empty()) {
    state.SkipWithError("NORQ_BENCH_RPC_ADDR names no server");
    return;
  }
  const int seconds = EnvInt("NORQ_BENCH_RPC_SECONDS", 3);
  const int threads = std::min(conns, std::max(1, EnvInt("NORQ_BENCH_RPC_THREADS", 3)));
  const sockaddr_in sa = ResolveAddr(addr);
  const std::string pid = Env("NORQ_BENCH_RPC_PID", "");

  std::vector<std::unique_ptr<LoadConn>> pool;
  for (int i = 0; i < conns; ++i) {
    pool.push_back(std::make_unique<LoadConn>(sa, compressed));
    pool.back()->Check();
  }
  // Half a second of warm-up before the measured window.
  const auto warm = Clock::now() + std::chrono::milliseconds(500);
  const int64_t from = Nanos(warm);
  const int64_t to = Nanos(warm + std::chrono::seconds(seconds));
  std::vector<std::vector<int64_t>> samples(static_cast<size_t>(threads));
  std::atomic<bool> broken{false};
  std::vector<std::thread> workers;
  const double cpu_before = pid.empty() ? -1 : CpuSeconds(pid);
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      std::vector<int64_t>& mine = samples[static_cast<size_t>(t)];
      mine.reserve(4u << 20);
      int ep = epoll_create1(0);
      std::vector<LoadConn*> owned;
      for (size_t i = static_cast<size_t>(t); i < pool.size(); i += static_cast<size_t>(threads)) {
        LoadConn* c = pool[i].get();
        owned.push_back(c);
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLOUT | EPOLLET;
        ev.data.ptr = c;
        epoll_ctl(ep, EPOLL_CTL_ADD, c->fd(), &ev);
      }
      for (LoadConn* c : owned) c->Start(Nanos(Clock::now()));
      epoll_event events[64];
      while (Nanos(Clock::now()) < to && !broken) {
        int n = epoll_wait(ep, events, 64, 100);
        for (int i = 0; i < n; ++i) {
          auto* c = static_cast<LoadConn*>(events[i].data.ptr);
          if (events[i].events & EPOLLOUT) c->OnWritable();
          if ((events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) &&
              !c->OnReadable(from, to, mine))
            broken = true;
        }
      }
      ::close(ep);
    });
  }
  for (auto& w : workers) w.join();
  const double cpu_after = pid.empty() ? -1 : CpuSeconds(pid);
  if (broken) {
    state.SkipWithError("a connection broke during the load");
    return;
  }
  std::vector<int64_t> all;
  for (auto& s : samples) all.insert(all.end(), s.begin(), s.end());
  std::sort(all.begin(), all.end());
  auto pct = [&all](double q) {
    if (all.empty()) return 0.0;
    size_t i = std::min(all.size() - 1, static_cast<size_t>(q * static_cast<double>(all.size())));
    return static_cast<double>(all[i]) / 1000.0;
  };
  state.SetIterationTime(static_cast<double>(to - from) / 1e9);
  state.counters["calls_per_s"] =
      static_cast<double>(all.size()) / (static_cast<double>(to - from) / 1e9);
  state.counters["p50_us"] = pct(0.50);
  state.counters["p90_us"] = pct(0.90);
  state.counters["p99_us"] = pct(0.99);
  state.counters["p999_us"] = pct(0.999);
  state.counters["load_threads"] = threads;
  if (cpu_before >= 0 && cpu_after >= 0) {
    uint64_t answered = 0;
    for (auto& c : pool) answered += c->answered();
    // The server's CPU time per call is steadier than its rate on a
    // machine that other work shares.
    state.counters["server_cpu_us_per_call"] =
        answered ? (cpu_after - cpu_before) * 1e6 / static_cast<double>(answered) : 0;
  }
}

void BM_Ping(benchmark::State& state) {
  for (auto _ : state) RunLoad(state, static_cast<int>(state.range(0)), state.range(1) != 0);
}
BENCHMARK(BM_Ping)
    ->ArgNames({"conns", "compressed"})
    ->ArgsProduct({{1, 8, 64}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// VmRSS of pid in bytes, or -1.
int64_t RssBytes(const std::string& pid) {
  std::ifstream status("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return -1;
}

// RSS once it has not changed for three readings 100 ms apart (at most 10
// seconds), so the server has taken every connection in.
int64_t SettledRss(const std::string& pid) {
  int64_t last = RssBytes(pid);
  int same = 0;
  for (int i = 0; i < 100 && same < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int64_t now = RssBytes(pid);
    same = now == last ? same + 1 : 0;
    last = now;
  }
  return last;
}

// Opens idle connections (preamble and compression byte sent, then
// silence) and reports the server's RSS growth per connection.
void BM_IdleConnMemory(benchmark::State& state) {
  const std::string pid = Env("NORQ_BENCH_RPC_PID", "");
  const std::string addr = Env("NORQ_BENCH_RPC_ADDR", "");
  if (pid.empty() || addr.empty() || RssBytes(pid) < 0) {
    state.SkipWithError("NORQ_BENCH_RPC_PID and NORQ_BENCH_RPC_ADDR name no server");
    return;
  }
  const int count = EnvInt("NORQ_BENCH_RPC_IDLE", 5000);
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = std::max<rlim_t>(lim.rlim_cur,
                                  std::min<rlim_t>(lim.rlim_max, static_cast<rlim_t>(count) + 256));
  setrlimit(RLIMIT_NOFILE, &lim);
  const sockaddr_in sa = ResolveAddr(addr);
  for (auto _ : state) {
    const int64_t before = SettledRss(pid);
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) fds.push_back(Dial(sa, state.range(0) != 0));
    const int64_t after = SettledRss(pid);
    for (int fd : fds) ::close(fd);
    state.counters["idle_conns"] = count;
    state.counters["rss_per_conn_B"] = static_cast<double>(after - before) / count;
    state.SetIterationTime(1);
  }
}
BENCHMARK(BM_IdleConnMemory)->ArgName("compressed")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime();

}  // namespace
