/*
 * Checks the syslog exporter from its settings down to the bytes a daemon receives. The delivery
 * tests open a loopback listener, give its address to Init, send records through WriteData and
 * compare the frames with golden files, after SyslogNormalise has replaced the parts that vary by
 * run. The other tests cover the message text alone, the defaults, settings that Init refuses and
 * a context that has already ended. Log output is captured from before Init, since some
 * expectations are about what Init logs.
 */
#include "analytics/ulvos/syslog.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <regex>

#include "analytics/analytics_record.h"
#include "analytics/ulvos/testing_line_record_test.h"
#include "analytics/ulvos/testing_log_capture.h"
#include "analytics/ulvos/testing_udp_listener.h"

namespace norq::analytics::ulvos {
namespace {

using reflect::Dynamic;

// A loopback TCP listener that reads one connection to its end.
class SyslogTCPListener {
 public:
  SyslogTCPListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in sa is still zero, so the kernel picks a free one; getsockname below reads it
    // back for Address().
    bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    listen(fd_, 4);
    socklen_t len = sizeof sa;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
  }
  ~SyslogTCPListener() {
    if (conn_ >= 0) close(conn_);
    close(fd_);
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // What arrives until want bytes ending in a line feed are in, or 10 s.
  std::string ReadLines(size_t lines) {
    // Accepting is left until the first read. The kernel completes the handshake from the listen
    // backlog, so a writer on the same thread can connect and send before this runs.
    if (conn_ < 0) conn_ = accept(fd_, nullptr, nullptr);
    std::string out;
    char buf[65536];
    // Line feeds are counted over everything read so far, so a frame split across reads, or two
    // frames arriving in one read, both work. The 10 s limit applies to each poll, not to the
    // whole call; a timeout or a closed connection returns what has arrived.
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
  // Groups used below: 1 is the priority with its brackets, 4 the host, 5 the tag and 6 the
  // process ID. Group 3 is the zone nested in the time stamp, which is why the host is not group
  // 3. A time stamp with fractional seconds does not match.
  static const std::regex head(
      R"(^(<\d+>)(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)) (\S+) ([^\[]+)\[(\d+)\]: )");
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  std::string out;
  size_t start = 0;
  while (start < frames.size()) {
    size_t end = frames.find('\n', start);
    // The line feed stays with its frame, so it reaches the output through the suffix and a
    // missing one shows up as a difference from the golden. Text without a final line feed is
    // taken as a last frame.
    end = end == std::string::npos ? frames.size() : end + 1;
    const std::string frame = frames.substr(start, end - start);
    std::smatch m;
    // Returned as text rather than asserted, so the caller's comparison fails and prints the
    // offending frame.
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
  // The line feeds here and in the user agent must come out as a backslash and an n. A raw one
  // would end the frame early on a stream, and the text after it, "<0>1 forged", would read as a
  // frame of its own.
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
  // One record gives one datagram, so the count also shows that the frame was not split.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(SyslogNormalise(got[0]), testing::ReadLineGolden("syslog_udp.txt"));
  EXPECT_TRUE(log.Has("Syslog Ulvo Initialized")) << log.Text();
  EXPECT_TRUE(log.Has("Purged 1 records...")) << log.Text();
}

TEST(SyslogUlvo, TCPFramesFollowOneAnother) {
  testing::LogCapture log;
  SyslogTCPListener daemon;
  SyslogUlvo w;
  // Priority 0 is a valid value and must not be taken for a missing one; the log line checked next
  // shows that it was kept.
  ASSERT_FALSE(w.Init(Dynamic::Of(SyslogConfOf("tcp", daemon.Address(), 0, "custom"))));
  EXPECT_TRUE(log.Has("Using Log Level 0 (KERNEL) for Syslog ulvo")) << log.Text();
  AnalyticsRecord second = testing::LineGoldenRecord();
  // A different code and time make the two frames distinguishable, so the comparison covers their
  // order as well.
  second.ResponseCode = 404;
  second.TimeStamp = base::Time::Unix(1797331032, 0).UTC();
  ASSERT_FALSE(w.WriteData(base::Context(),
                           {Dynamic::Of(testing::LineGoldenRecord()), Dynamic::Of(second)}));
  EXPECT_EQ(SyslogNormalise(daemon.ReadLines(2)), testing::ReadLineGolden("syslog_tcp.txt"));
}

TEST(SyslogUlvo, DefaultsAreAnnounced) {
  testing::LogCapture log;
  SyslogUlvo w;
  // Init succeeds with no daemon at the default address, because connecting a UDP socket only sets
  // its peer and sends nothing.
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
  // The listener is closed when the lambda returns, which leaves an address whose port was just
  // free and where a TCP connection is refused.
  const std::string refused = [] {
    SyslogTCPListener l;
    return l.Address();
  }();
  // The transport name is case-sensitive, so "TCP" is refused. 192 and -1 lie just outside the
  // range 0 to 191; those cases use a working UDP address so that only the priority can fail.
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
    // After a failed Init the exporter stays usable as an object, but writing through it must give
    // an error, not drop the record silently.
    EXPECT_TRUE(w.WriteData(base::Context(), {Dynamic::Of(AnalyticsRecord())}));
  }
}

TEST(SyslogUlvo, DoneContextSendsNothingAndReportsIt) {
  testing::LogCapture log;
  testing::UDPListener daemon;
  SyslogUlvo w;
  ASSERT_FALSE(w.Init(Dynamic::Of(SyslogConfOf("udp", daemon.Address(), 14, ""))));
  auto [ctx, cancel] = base::WithCancel(base::Background());
  // Cancelled after Init and before WriteData, so both records count as unwritten: the error says
  // 2 of 2, no datagram arrives and no purge is logged.
  cancel();
  base::Error err =
      w.WriteData(ctx, {Dynamic::Of(AnalyticsRecord()), Dynamic::Of(AnalyticsRecord())});
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("2 of 2 records not written"), std::string::npos) << err.Message();
  EXPECT_TRUE(daemon.Receive(300).empty());
  EXPECT_FALSE(log.Has("Purged")) << log.Text();
}

}  // namespace
}  // namespace norq::analytics::ulvos
