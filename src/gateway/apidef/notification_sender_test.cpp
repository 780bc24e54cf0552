#include "gateway/apidef/notification_sender.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "base/testing_dial_black_hole.h"
#include "gateway/apidef/testing_log.h"
#include "gateway/log/log.h"
#include "httpclient/testing_http_server.h"

namespace norq::gateway::apidef {
namespace {

using ::testing::HasSubstr;

using httpclient::testing::HTTPAnswer;
using httpclient::testing::HTTPRequest;
using testing::LogCapture;

// The loopback server answering every request with a fixed status, or
// never when status is 0; the requests as they came on the wire.
class StandIn {
 public:
  explicit StandIn(int status) {
    server_.Handle([status](const HTTPRequest&) {
      if (status == 0) return HTTPAnswer{.ending = HTTPAnswer::Ending::kSilence};
      return HTTPAnswer{status, "ok"};
    });
  }
  std::string URL() const { return server_.URL() + "/keys"; }
  std::vector<std::string> Requests() const {
    std::vector<std::string> out;
    for (const HTTPRequest& r : server_.Requests()) out.push_back(r.Raw());
    return out;
  }

 private:
  httpclient::testing::HTTPServer server_;
};

NotificationClient FastClient() {
  NotificationClient c;
  c.RetryWait = 50 * base::kMillisecond;
  c.Timeout = 300 * base::kMillisecond;
  return c;
}

Dynamic Payload() {
  return Dynamic::Of(Dynamic::Object{{"key", Dynamic::Of(std::string("k<1>"))}});
}

TEST(NotificationSender, DefaultClientLimits) {
  const NotificationClient& c = initHttpNotificationClient();
  EXPECT_EQ(c.DialTimeout, 5 * base::kSecond);
  EXPECT_EQ(c.TLSHandshakeTimeout, 5 * base::kSecond);
  EXPECT_EQ(c.Timeout, 10 * base::kSecond);
  EXPECT_EQ(c.RetryWait, 10 * base::kSecond);
}

TEST(NotificationSender, PostsOnceWithHeadersAndBody) {
  StandIn server(200);
  NotificationsManager m{"the-secret", server.URL()};
  LogCapture logs;
  SendNotification(m, false, 0, Payload(), FastClient());
  auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_THAT(reqs[0], HasSubstr("POST /keys HTTP/1.1\r\n"));
  EXPECT_THAT(reqs[0], HasSubstr("User-Agent: Vorl-Gatewy-Notifications\r\n"));
  EXPECT_THAT(reqs[0], HasSubstr("Content-Type: application/json\r\n"));
  EXPECT_THAT(reqs[0], HasSubstr("X-Vorl-Shared-Secret: the-secret\r\n"));
  EXPECT_THAT(reqs[0], ::testing::EndsWith("\r\n\r\n{\"key\":\"k\\u003c1\\u003e\"}"));
  EXPECT_TRUE(logs.lines.empty());
}

TEST(NotificationSender, EmptyURLSendsAndLogsNothing) {
  LogCapture logs;
  SendNotification(NotificationsManager{"s", ""}, false, 0, Payload(), FastClient());
  NotificationsManager{"s", ""}.SendRequest(true, 5, Payload());
  EXPECT_TRUE(logs.lines.empty());
}

TEST(NotificationSender, RetriesThreeTimesThenAborts) {
  StandIn server(500);
  LogCapture logs;
  SendNotification(NotificationsManager{"s", server.URL()}, false, 0, Payload(), FastClient());
  EXPECT_EQ(server.Requests().size(), 3u);
  EXPECT_EQ(logs.Count(kMsgNotificationNon200), 3u);
  EXPECT_EQ(logs.Count(kMsgTooManyNotificationAttempts), 1u);
}

TEST(NotificationSender, TimesOutAHangingPeerAndRetries) {
  StandIn server(0);
  LogCapture logs;
  SendNotification(NotificationsManager{"s", server.URL()}, true, 2, Payload(), FastClient());
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(logs.Count(kMsgNotificationFailed), 1u);
  EXPECT_EQ(logs.Count("Client.Timeout exceeded"), 1u);
  EXPECT_EQ(logs.Count(kMsgTooManyNotificationAttempts), 1u);
}

TEST(NotificationSender, AHangingDialEndsAtTheDialTimeout) {
  // The dial has a bound of its own, below the whole request's, and fails
  // as Go's dialer does.
  base::testing::DialBlackHole hole;
  NotificationClient c = FastClient();
  c.DialTimeout = 300 * base::kMillisecond;
  c.Timeout = 5 * base::kSecond;
  const std::string url = "http://" + hole.Address() + "/keys";
  LogCapture logs;
  const auto start = std::chrono::steady_clock::now();
  SendNotification(NotificationsManager{"s", url}, true, 2, Payload(), c);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(logs.Count(std::string(kMsgNotificationFailed) + "Post \\\"" + url + "\\\": dial tcp " +
                       hole.Address() + ": i/o timeout"),
            1u);
  EXPECT_EQ(logs.Count("Client.Timeout exceeded"), 0u);
}

TEST(NotificationSender, UnencodableNotificationIsLoggedOnceAndNeverSent) {
  StandIn server(200);
  LogCapture logs;
  SendNotification(NotificationsManager{"s", server.URL()}, false, 0, Dynamic::Of(std::nan("")),
                   FastClient());
  EXPECT_TRUE(server.Requests().empty());
  ASSERT_EQ(logs.lines.size(), 1u);
  EXPECT_THAT(logs.lines[0], HasSubstr("Error Marshaling the notification body:json: "));
}

TEST(NotificationSender, RefusesPlainHTTPToOtherHostsWithoutSending) {
  LogCapture logs;
  SendNotification(NotificationsManager{"s", "http://192.0.2.1/keys"}, false, 0, Payload(),
                   FastClient());
  ASSERT_EQ(logs.lines.size(), 1u);
  EXPECT_THAT(logs.lines[0], HasSubstr("Cannot create a new notification request:refusing"));
  EXPECT_THAT(logs.lines[0], ::testing::Not(HasSubstr("Request failed")));
}

TEST(NotificationSender, TransportErrorsHideThePassword) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);  // nothing listens there now
  const std::string url =
      "http://user:hunter2@127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/keys";
  LogCapture logs;
  SendNotification(NotificationsManager{"s", url}, true, 2, Payload(), FastClient());
  ASSERT_EQ(logs.Count(kMsgNotificationFailed), 1u);
  EXPECT_EQ(logs.Count("user:***@127.0.0.1"), 1u);
  EXPECT_EQ(logs.Count("hunter2"), 0u);
}

TEST(NotificationSender, ASecretThatWouldAddHeaderLinesIsNeverSent) {
  // A send failure, as Go's client reports it: retried, never on the wire.
  for (const char* secret : {"s3cr3t\r\nX-Injected: 1", "s3cr3t\nX-Injected: 1", "s3cr3t\x7f"}) {
    StandIn server(200);
    LogCapture logs;
    SendNotification(NotificationsManager{secret, server.URL()}, false, 0, Payload(), FastClient());
    EXPECT_TRUE(server.Requests().empty());
    // Go's error text, in the log line's quoting.
    EXPECT_EQ(logs.Count(kMsgNotificationFailed), 3u);
    EXPECT_EQ(logs.Count(R"(net/http: invalid header field value for \"X-Vorl-Shared-Secret\")"),
              3u);
    EXPECT_EQ(logs.Count("s3cr3t"), 0u);
  }
  // A tab is a valid header byte.
  StandIn server(200);
  SendNotification(NotificationsManager{"a\tb", server.URL()}, false, 0, Payload(), FastClient());
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_THAT(server.Requests()[0], HasSubstr("X-Vorl-Shared-Secret: a\tb\r\n"));
}

TEST(CheckNotificationURL, AllowsTLSOrLoopbackOnly) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://hooks.example/keys", true},
      {"HTTPS://hooks.example/keys", true},
      {"http://localhost:8080/keys", true},
      {"http://LocalHost/keys", true},
      {"http://127.0.0.1/keys", true},
      {"http://127.255.3.4:81/", true},
      {"http://[::1]:9000/", true},
      {"http://2130706433/", true},  // 127.0.0.1 written as one number
      {"http://hooks.example/keys", false},
      {"http://10.0.0.1/", false},
      {"http://128.0.0.1/", false},
      {"http://127.0.0.1.attacker.example/", false},
      {"http://localhost.attacker.example/", false},
      {"http://[::ffff:127.0.0.1]/", false},
      {"http://[::2]/", false},
      {"ftp://127.0.0.1/", false},
      {"file:///etc/passwd", false},
      {"hooks.example/keys", false},
      {"://", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(!CheckNotificationURL(c.url), c.allowed) << c.url;
  }
}

}  // namespace
}  // namespace norq::gateway::apidef
