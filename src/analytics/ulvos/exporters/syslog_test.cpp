#include "analytics/ulvos/exporters/syslog.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>

#include "analytics/analytics_record.h"
#include "analytics/ulvos/exporters/testing_line_record_test.h"
#include "analytics/ulvos/testing_log_capture.h"
#include "testing_udp_listener.h"

namespace norq::analytics::ulvos::exporters {
namespace {

using reflect::Dynamic;

// A listening loopback TCP socket on a free port; rcvbuf, when set, is
// the receive buffer its connections get.
int SyslogLoopbackListen(int backlog, int* port, int rcvbuf = 0) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (rcvbuf > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  listen(fd, backlog);
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  *port = ntohs(sa.sin_port);
  return fd;
}

// A loopback TCP listener that reads one connection to its end.
class SyslogTCPListener {
 public:
  SyslogTCPListener() { fd_ = SyslogLoopbackListen(4, &port_); }
  ~SyslogTCPListener() {
    if (conn_ >= 0) close(conn_);
    close(fd_);
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // What arrives until want bytes ending in a line feed are in, or 10 s.
  std::string ReadLines(size_t lines) {
    if (conn_ < 0) conn_ = accept(fd_, nullptr, nullptr);
    std::string out;
    char buf[65536];
    while (std::count(out.begin(), out.end(), '\n') < static_cast<long>(lines)) {
      pollfd p{conn_, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) break;
      const ssize_t n = read(conn_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

 private:
  int fd_ = -1;
  int conn_ = -1;
  int port_ = 0;
};

// Each frame's time stamp, host and process ID checked and replaced by
// the golden's placeholders.
std::string SyslogNormalise(const std::string& frames) {
  static const std::regex head(
      R"(^(<\d+>)(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)) (\S+) ([^\[]+)\[(\d+)\]: )");
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  std::string out;
  size_t start = 0;
  while (start < frames.size()) {
    size_t end = frames.find('\n', start);
    end = end == std::string::npos ? frames.size() : end + 1;
    const std::string frame = frames.substr(start, end - start);
    std::smatch m;
    if (!std::regex_search(frame, m, head)) return "unparsed frame: " + frame;
    EXPECT_EQ(m[4].str(), host);
    EXPECT_EQ(m[6].str(), std::to_string(getpid()));
    out += m[1].str() + "{TIME} {HOST} " + m[5].str() + "[{PID}]: " + m.suffix().str();
    start = end;
  }
  return out;
}

Dynamic::Object SyslogConfOf(const std::string& transport, const std::string& addr, int64_t level,
                             const std::string& tag) {
  Dynamic::Object conf;
  conf["transport"] = Dynamic::Of(transport);
  conf["network_addr"] = Dynamic::Of(addr);
  conf["log_level"] = Dynamic::Of(level);
  conf["tag"] = Dynamic::Of(tag);
  return conf;
}

TEST(SyslogUlvo, MessageTextIsGoMapForm) {
  AnalyticsRecord r;
  r.ResponseCode = 200;
  r.RequestTime = 12;
  r.RawRequest = "a\nb";
  r.UserAgent = "evil\n<0>1 forged";
  r.TimeStamp = base::Time::Unix(1714558830, 0).UTC();
  EXPECT_EQ(syslogMessage(r),
            "map[alias: api_id: api_key: api_name: api_version: content_length:0 host: "
            "ip_address: method: oauth_id: org_id: path: raw_path: raw_request:a\\nb "
            "raw_response: request_time_ms:12 response_code:200 "
            "timestamp:2024-05-01 10:20:30 +0000 UTC user_agent:evil\\n<0>1 forged]");
}

TEST(SyslogUlvo, UDPFrameMatchesGoGolden) {
  testing::LogCapture log;
  testing::UDPListener daemon;
  SyslogUlvo w;
  ASSERT_FALSE(w.Init(Dynamic::Of(SyslogConfOf("udp", daemon.Address(), 14, ""))));
  ASSERT_FALSE(w.WriteData(base::Context(), {Dynamic::Of(testing::LineGoldenRecord())}));
  const std::vector<std::string> got = daemon.Receive(2000);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(SyslogNormalise(got[0]), testing::ReadLineGolden("syslog_udp.txt"));
  EXPECT_TRUE(log.Has("Syslog Ulvo Initialized")) << log.Text();
  EXPECT_TRUE(log.Has("Purged 1 records...")) << log.Text();
}

TEST(SyslogUlvo, TCPFramesFollowOneAnother) {
  testing::LogCapture log;
  SyslogTCPListener daemon;
  SyslogUlvo w;
  ASSERT_FALSE(w.Init(Dynamic::Of(SyslogConfOf("tcp", daemon.Address(), 0, "custom"))));
  EXPECT_TRUE(log.Has("Using Log Level 0 (KERNEL) for Syslog ulvo")) << log.Text();
  AnalyticsRecord second = testing::LineGoldenRecord();
  second.ResponseCode = 404;
  second.TimeStamp = base::Time::Unix(1797331032, 0).UTC();
  ASSERT_FALSE(w.WriteData(base::Context(),
                           {Dynamic::Of(testing::LineGoldenRecord()), Dynamic::Of(second)}));
  EXPECT_EQ(SyslogNormalise(daemon.ReadLines(2)), testing::ReadLineGolden("syslog_tcp.txt"));
}

TEST(SyslogUlvo, DefaultsAreAnnounced) {
  testing::LogCapture log;
  SyslogUlvo w;
  ASSERT_FALSE(w.Init(Dynamic::Of(Dynamic::Object{})));
  EXPECT_EQ(w.Conf()->Transport, "udp");
  EXPECT_EQ(w.Conf()->NetworkAddr, kSyslogDefaultAddr);
  EXPECT_TRUE(log.Has("No Transport given, using 'udp'")) << log.Text();
  EXPECT_TRUE(log.Has("No host given, using '127.0.0.1:5140'")) << log.Text();
}

// Settings the exporter cannot honour make Init fail (never the process).
TEST(SyslogUlvo, UnusableSettingsFailInit) {
  struct Case {
    std::string transport;
    std::string addr;
    int64_t level;
    std::string want;
  };
  testing::UDPListener udp;
  const std::string refused = [] {
    SyslogTCPListener l;
    return l.Address();
  }();
  const Case cases[] = {
      {"TCP", udp.Address(), 14, "Chosen invalid Transport type."},
      {"tls", udp.Address(), 14, "'tls' is not supported"},
      {"udp", udp.Address(), 192, "failed to connect to Syslog Daemon: syslog: invalid priority"},
      {"udp", udp.Address(), -1, "failed to connect to Syslog Daemon: syslog: invalid priority"},
      {"tcp", refused, 14, "failed to connect to Syslog Daemon: dial tcp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transport + " " + std::to_string(c.level));
    testing::LogCapture log;
    SyslogUlvo w;
    base::Error err = w.Init(Dynamic::Of(SyslogConfOf(c.transport, c.addr, c.level, "")));
    ASSERT_TRUE(err);
    EXPECT_NE(err.Message().find(c.want), std::string::npos) << err.Message();
    EXPECT_EQ(log.ExitStatus(), 0);
    EXPECT_TRUE(w.WriteData(base::Context(), {Dynamic::Of(AnalyticsRecord())}));
  }
}

TEST(SyslogUlvo, DoneContextSendsNothingAndReportsIt) {
  testing::LogCapture log;
  testing::UDPListener daemon;
  SyslogUlvo w;
  ASSERT_FALSE(w.Init(Dynamic::Of(SyslogConfOf("udp", daemon.Address(), 14, ""))));
  auto [ctx, cancel] = base::WithCancel(base::Background());
  cancel();
  base::Error err =
      w.WriteData(ctx, {Dynamic::Of(AnalyticsRecord()), Dynamic::Of(AnalyticsRecord())});
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("2 of 2 records not written"), std::string::npos) << err.Message();
  EXPECT_TRUE(daemon.Receive(300).empty());
  EXPECT_FALSE(log.Has("Purged")) << log.Text();
}

// Every text of a record that reaches the frame, holding the bytes that
// could end a frame or a line (LF, CR, NUL) or look like separators ("|",
// ","): the datagram holds one line, the record's texts escaped.
TEST(SyslogUlvo, RecordTextsCannotEndTheFrame) {
  testing::LogCapture log;
  testing::UDPListener daemon;
  SyslogUlvo w;
  ASSERT_FALSE(w.Init(Dynamic::Of(SyslogConfOf("udp", daemon.Address(), 14, ""))));
  const char kForged[] = "x|y,z\r\n<0>forged\0w";
  const std::string p(kForged, sizeof kForged - 1);
  AnalyticsRecord r;
  for (std::string* f :
       {&r.Method, &r.Path, &r.RawPath, &r.Alias, &r.APIKey, &r.APIVersion, &r.APIName, &r.APIID,
        &r.OrgID, &r.OauthID, &r.RawRequest, &r.RawResponse, &r.IPAddress, &r.Host, &r.UserAgent}) {
    *f = p;
  }
  r.TimeStamp = base::Time::Unix(1714558830, 0).UTC();
  ASSERT_FALSE(w.WriteData(base::Context(), {Dynamic::Of(r)}));
  const std::vector<std::string> got = daemon.Receive(2000);
  ASSERT_EQ(got.size(), 1u);
  const std::string e = "x|y,z\\r\\n<0>forged\\0w";
  EXPECT_EQ(SyslogNormalise(got[0]),
            "<14>{TIME} {HOST} syslog-ulvo[{PID}]: map[alias:" + e + " api_id:" + e + " api_key:" +
                e + " api_name:" + e + " api_version:" + e + " content_length:0 host:" + e +
                " ip_address:" + e + " method:" + e + " oauth_id:" + e + " org_id:" + e +
                " path:" + e + " raw_path:" + e + " raw_request:" + e + " raw_response:" + e +
                " request_time_ms:0 response_code:0 timestamp:2024-05-01 10:20:30 +0000 UTC "
                "user_agent:" +
                e + "]\n");
  EXPECT_EQ(std::count(got[0].begin(), got[0].end(), '\n'), 1);
  EXPECT_EQ(got[0].find('\r'), std::string::npos);
  EXPECT_EQ(got[0].find('\0'), std::string::npos);
}

// A TCP daemon that takes connections but reads nothing until told to.
class StalledDaemon {
 public:
  StalledDaemon() { fd_ = SyslogLoopbackListen(8, &port_, 4096); }
  ~StalledDaemon() {
    for (int c : conns_) close(c);
    close(fd_);
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // Waits, without reading, until a connection has bytes waiting: the
  // writer is then mid-frame, holding its connection.
  bool AwaitBytes(std::chrono::milliseconds limit) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < giveUp) {
      acceptWaiting();
      for (int c : conns_) {
        int queued = 0;
        if (ioctl(c, FIONREAD, &queued) == 0 && queued > 0) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Accepts what waits and reads each connection until it has been quiet
  // for quiet_ms; one text per connection, in the order accepted.
  std::vector<std::string> Read(int quiet_ms = 300) {
    acceptWaiting();
    char buf[65536];
    for (size_t i = 0; i < conns_.size(); ++i) {
      for (;;) {
        pollfd p{conns_[i], POLLIN, 0};
        if (poll(&p, 1, quiet_ms) <= 0) break;
        const ssize_t n = read(conns_[i], buf, sizeof buf);
        if (n <= 0) break;
        got_[i].append(buf, size_t(n));
      }
    }
    return got_;
  }

 private:
  void acceptWaiting() {
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) break;
      conns_.push_back(accept(fd_, nullptr, nullptr));
      got_.emplace_back();
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::vector<int> conns_;
  std::vector<std::string> got_;
};

// A daemon that stops reading holds no batch longer than the writer's
// time-out, nor any caller past its deadline, even one waiting behind a
// stalled write; the connection left with half a frame is replaced, so
// the daemon never reads two frames run together.
TEST(SyslogUlvo, StalledTCPDaemonHoldsNoCallerPastItsBound) {
  testing::LogCapture log;
  StalledDaemon daemon;
  SyslogUlvo w;
  ASSERT_FALSE(w.Init(Dynamic::Of(SyslogConfOf("tcp", daemon.Address(), 14, ""))));
  // One frame far above what the socket buffers hold (4 MiB at most here)
  // stalls mid-frame with the writer held.
  AnalyticsRecord big;
  big.APIKey = "key-syslog-secret";
  big.RawRequest = std::string(6 << 20, 'R');
  using Clock = std::chrono::steady_clock;
  const auto bound = std::chrono::nanoseconds(kSyslogWriteTimeout.Nanoseconds());

  base::Error stalled;
  Clock::time_point stalledEnded;
  std::thread first([&] {
    stalled = w.WriteData(base::Background(), {Dynamic::Of(big), Dynamic::Of(big)});
    stalledEnded = Clock::now();
  });
  // Behind the stalled write, a caller with a deadline of its own. Building
  // the large frame takes seconds of its own in a sanitizer build on a busy
  // machine, so the write counts from its first bytes.
  ASSERT_TRUE(daemon.AwaitBytes(std::chrono::seconds(60)));
  const auto writing = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto [ctx, cancel] = base::WithTimeout(base::Background(), base::kMillisecond * 300);
  const auto waited = Clock::now();
  base::Error behind = w.WriteData(ctx, {Dynamic::Of(AnalyticsRecord())});
  EXPECT_LT(Clock::now() - waited, std::chrono::milliseconds(1200));
  cancel();
  first.join();
  // Trying the second record would take a second bound on top.
  EXPECT_LT(stalledEnded - writing, bound * 2 - std::chrono::seconds(1));
  EXPECT_EQ(behind.Message(),
            "syslog: 1 of 1 records not written: syslog: context deadline exceeded");
  ASSERT_TRUE(stalled);
  EXPECT_TRUE(base::Is(stalled, ErrSyslogTimeout)) << stalled.Message();
  // The second record is not tried: it would wait as long again.
  EXPECT_EQ(stalled.Message(),
            "syslog: 2 of 2 records not written: write tcp " + daemon.Address() + ": i/o timeout");
  EXPECT_FALSE(log.Has("Purged")) << log.Text();

  // The daemon reads again: the next batch goes on a new connection, and
  // the frames there are whole.
  daemon.Read(50);
  AnalyticsRecord small;
  small.Path = "/after";
  std::thread reader([&] { daemon.Read(1000); });
  base::Error after = w.WriteData(base::Background(), {Dynamic::Of(small)});
  reader.join();
  EXPECT_FALSE(after) << after.Message();
  const std::vector<std::string> conns = daemon.Read(300);
  ASSERT_EQ(conns.size(), 2u);
  EXPECT_EQ(conns[1].find("<14>"), 0u) << conns[1].substr(0, 80);
  EXPECT_NE(conns[1].find("path:/after "), std::string::npos);
  EXPECT_EQ(std::count(conns[1].begin(), conns[1].end(), '\n'), 1);
  EXPECT_FALSE(log.Has("key-syslog-secret")) << log.Text();
  EXPECT_FALSE(log.Has("RRRR"));
}

// A daemon whose queue of connections is full does not answer the dial:
// Init gives up after the dial time-out.
TEST(SyslogUlvo, UnansweredDialTimesOut) {
  testing::LogCapture log;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(listen(fd, 0), 0);
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    connect(c, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    fillers.push_back(c);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto start = std::chrono::steady_clock::now();
  SyslogUlvo w;
  base::Error err = w.Init(
      Dynamic::Of(SyslogConfOf("tcp", "127.0.0.1:" + std::to_string(ntohs(sa.sin_port)), 14, "")));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(err.Message(), "failed to connect to Syslog Daemon: dial tcp 127.0.0.1:" +
                               std::to_string(ntohs(sa.sin_port)) + ": i/o timeout");
  EXPECT_LT(took,
            std::chrono::nanoseconds(kSyslogDialTimeout.Nanoseconds()) + std::chrono::seconds(2));
  for (int c : fillers) close(c);
  close(fd);
}

}  // namespace
}  // namespace norq::analytics::ulvos::exporters
