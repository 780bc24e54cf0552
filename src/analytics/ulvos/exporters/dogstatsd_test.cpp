/*
 * Runs DogStatsdUlvo against real local sockets and compares the datagrams that arrive, the
 * returned errors and the captured log. Most cases configure the exporter through Init, push a
 * batch through WriteData and read the listener; the failure cases close a Unix socket under a
 * connected exporter instead. LogCapture is created ahead of the exporter in each test, so the
 * lines Init logs can be checked too. Expected datagrams are spelled out in full where possible,
 * so a change to tag order, default tags or number format shows up here.
 */
#include "analytics/ulvos/exporters/dogstatsd.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "analytics/analytics_record.h"
#include "analytics/ulvos/testing_log_capture.h"
#include "testing_udp_listener.h"

namespace norq::analytics::ulvos::exporters {
namespace {

using reflect::Dynamic;

// Fixed values keep the expected datagrams constant. APIVersion and APIName stay unset on purpose
// of the default-tag case, which expects them as empty tags; an empty oauth leaves the oauth_id
// tag out altogether.
Dynamic DogRecord(const std::string& path, const std::string& oauth = "") {
  AnalyticsRecord r;
  r.Path = path;
  r.Method = "GET";
  r.ResponseCode = 200;
  r.APIID = "api1";
  r.OrgID = "org1";
  r.RequestTime = 42;
  r.OauthID = oauth;
  return Dynamic::Of(r);
}

// The listener's address replaces any address in conf, so a case that needs another address has to
// call w.Init itself.
base::Error Init(DogStatsdUlvo* w, const testing::UDPListener& agent, Dynamic::Object conf = {}) {
  conf["address"] = Dynamic::Of(agent.Address());
  return w->Init(Dynamic::Of(conf));
}

TEST(DogStatsdUlvo, SamplesWithDefaultTagsAndNamespace) {
  testing::LogCapture log;
  testing::UDPListener agent;
  DogStatsdUlvo w;
  ASSERT_FALSE(Init(&w, agent));
  ASSERT_FALSE(w.WriteData(base::Context(), {DogRecord("/a/b/"), DogRecord("/c", "client-1")}));
  auto got = agent.Receive();
  ASSERT_EQ(got.size(), 2u);
  // At the full rate there is no "@" section. The default tags keep the trailing slash of "/a/b/",
  // whereas the configured path tag in the next test is expected without it.
  EXPECT_EQ(got[0],
            "default.request_time:42|h|#vorl-ulvo,path:/a/b/,method:GET,response_code:200,"
            "api_version:,api_name:,api_id:api1,org_id:org1,tracked:false");
  EXPECT_TRUE(got[1].ends_with(",tracked:false,oauth_id:client-1")) << got[1];
  for (const char* line :
       {"namespace: default.", "sample_rate: 100%", "buffered: false, max_messages: 0",
        "async_uds: false, write_timeout: 1s", "DogStatsd Ulvo Initialized",
        "Attempting to write 2 records...", "Purged 2 records..."}) {
    EXPECT_TRUE(log.Has(line)) << line << "\n" << log.Text();
  }
}

TEST(DogStatsdUlvo, ConfiguredTagsNamespaceAndRate) {
  testing::LogCapture log;
  testing::UDPListener agent;
  DogStatsdUlvo w;
  Dynamic::Object conf;
  conf["namespace"] = Dynamic::Of(std::string("api"));
  conf["sample_rate"] = Dynamic::Of(0.25);
  // A configured list replaces the default tags, but "vorl-ulvo" still leads. These records have
  // no OauthID, so the oauth_id tag is dropped and only path follows.
  conf["tags"] = Dynamic::Of(
      Dynamic::List{Dynamic::Of(std::string("path")), Dynamic::Of(std::string("oauth_id"))});
  ASSERT_FALSE(Init(&w, agent, conf));
  EXPECT_TRUE(log.Has("namespace: api.")) << log.Text();
  EXPECT_TRUE(log.Has("sample_rate: 25%")) << log.Text();
  // At a rate of 0.25, 200 records give about 50 datagrams. The limits of 10 and 120 are wide
  // enough for chance, yet 120 still fails an exporter that ignores the rate and sends all 200.
  Batch batch(200, DogRecord("/a/b/"));
  ASSERT_FALSE(w.WriteData(base::Context(), batch));
  auto got = agent.Receive();
  // A quarter of the samples, give or take.
  EXPECT_GT(got.size(), 10u);
  EXPECT_LT(got.size(), 120u);
  for (const std::string& d : got) {
    EXPECT_EQ(d, "api.request_time:42|h|@0.25|#vorl-ulvo,path:/a/b");
  }
}

TEST(DogStatsdUlvo, BufferedSamplesLeaveTogether) {
  testing::LogCapture log;
  testing::UDPListener agent;
  DogStatsdUlvo w;
  Dynamic::Object conf;
  conf["buffered"] = Dynamic::Of(true);
  conf["buffered_max_messages"] = Dynamic::Of(int64_t(3));
  ASSERT_FALSE(Init(&w, agent, conf));
  ASSERT_FALSE(w.WriteData(base::Context(),
                           {DogRecord("/1"), DogRecord("/2"), DogRecord("/3"), DogRecord("/4")}));
  // Shutdown comes before Receive so that the fourth sample is out by then, whatever the timing of
  // the background flush.
  ASSERT_FALSE(w.Shutdown());
  // Three samples filled one payload; the fourth left with the background
  // flush or with Shutdown.
  auto got = agent.Receive();
  ASSERT_EQ(got.size(), 2u);
  // Line feeds stand between samples, not after them: three samples make two.
  EXPECT_EQ(std::count(got[0].begin(), got[0].end(), '\n'), 2);
  EXPECT_NE(got[1].find("path:/4"), std::string::npos);
}

TEST(DogStatsdUlvo, Failures) {
  testing::LogCapture log;
  testing::UDPListener agent;
  {
    DogStatsdUlvo w;
    Dynamic::Object conf;
    // Init accepts the unknown tag name; the error appears only when WriteData builds the tags of
    // a record.
    conf["tags"] = Dynamic::Of(Dynamic::List{Dynamic::Of(std::string("host"))});
    ASSERT_FALSE(Init(&w, agent, conf));
    EXPECT_EQ(w.WriteData(base::Context(), {DogRecord("/x")}).Message(), "undefined tag 'host'");
    // The same misconfigured exporter takes an empty batch without an error and without a log
    // line, so the tags are not looked at when there is no record.
    const std::string before = log.Text();
    EXPECT_FALSE(w.WriteData(base::Context(), {}));
    EXPECT_EQ(log.Text(), before);
  }
  {
    DogStatsdUlvo w;
    Dynamic::Object conf;
    // A string is not converted to the number the setting needs. Only the prefix of the message is
    // compared, as the rest comes from the decoder.
    conf["sample_rate"] = Dynamic::Of(std::string("1"));
    base::Error err = Init(&w, agent, conf);
    EXPECT_EQ(err.Message().rfind("unable to decode dogstatsd configuration: ", 0), 0u)
        << err.Message();
    EXPECT_EQ(log.ExitStatus(), 0);
  }
  {
    DogStatsdUlvo w;
    Dynamic::Object conf;
    // Calls w.Init directly, since the helper would overwrite this address.
    conf["address"] = Dynamic::Of(std::string("no-port"));
    EXPECT_EQ(w.Init(Dynamic::Of(conf)).Message(),
              "unable to connect to dogstatsd client: unable to create new dogstatsd client: "
              "address no-port: missing port in address");
  }
}

// A tenant's record cannot add tags, samples or metrics to the datagram:
// every byte that would end a tag, a section or a line reaches the agent
// as "_", in every field that becomes a tag.
TEST(DogStatsdUlvo, RecordTextsCannotForgeTagsOrMetrics) {
  testing::LogCapture log;
  testing::UDPListener agent;
  AnalyticsRecord r;
  const char kForged[] = "|#org_id:victim,x\r\nother.metric:1|c\0z";
  // The text holds a NUL before "z", so its length is taken from the array, less the terminating
  // NUL; building the string from the pointer alone would stop at "c".
  const std::string forged(kForged, sizeof kForged - 1);
  r.Path = "/p" + forged;
  r.Method = "GET" + forged;
  r.APIVersion = "v" + forged;
  r.APIName = "n" + forged;
  r.APIID = "a" + forged;
  r.OrgID = "o" + forged;
  r.OauthID = "c" + forged;
  r.RequestTime = 7;
  // Each replaced byte becomes one "_", so CR LF gives two. "#" and ":" stay, as they end neither
  // a tag nor a section.
  const std::string clean = "_#org_id:victim_x__other.metric:1_c_z";
  struct Case {
    const char* name;
    Dynamic::List tags;
    std::string datagram;
  } cases[] = {
      {"default tags",
       {},
       "default.request_time:7|h|#vorl-ulvo,path:/p" + clean + ",method:GET" + clean +
           ",response_code:0,api_version:v" + clean + ",api_name:n" + clean + ",api_id:a" + clean +
           ",org_id:o" + clean + ",tracked:false,oauth_id:c" + clean},
      {"configured tags",
       {Dynamic::Of(std::string("org_id")), Dynamic::Of(std::string("path"))},
       "default.request_time:7|h|#vorl-ulvo,org_id:o" + clean + ",path:/p" + clean},
  };
  for (const Case& c : cases) {
    DogStatsdUlvo w;
    Dynamic::Object conf;
    // With the key left out of conf, the exporter falls back to its default tags.
    if (!c.tags.empty()) conf["tags"] = Dynamic::Of(c.tags);
    ASSERT_FALSE(Init(&w, agent, conf)) << c.name;
    ASSERT_FALSE(w.WriteData(base::Context(), {Dynamic::Of(r)})) << c.name;
    auto got = agent.Receive();
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got[0], c.datagram) << c.name;
  }
}

// A Unix-domain datagram agent the test can close under the exporter.
class UnixAgent {
 public:
  UnixAgent() {
    path_ = ::testing::TempDir() + "dogstatsd-" + std::to_string(getpid()) + ".sock";
    // bind fails if the path exists, so a socket file left by an earlier process with the same pid
    // is removed first.
    unlink(path_.c_str());
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Zeroed, so the path copied below without its terminator still ends in a NUL.
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::memcpy(sa.sun_path, path_.data(), path_.size());
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0) << path_;
  }
  ~UnixAgent() {
    Close();
    unlink(path_.c_str());
  }
  std::string Address() const { return "unix://" + path_; }
  // May be called twice: the test closes early and the destructor closes again, and fd_ at -1
  // keeps the second call off a descriptor number that may be in use elsewhere. The socket file
  // stays, so senders see a refused connection.
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// Samples the agent never got fail the batch (which still goes on), and
// so do, with buffering, payloads the background flush lost: at the next
// batch and at Shutdown.
TEST(DogStatsdUlvo, SendFailuresFailTheBatch) {
  testing::LogCapture log;
  AnalyticsRecord r;
  // Recognisable values that the last two checks of this test search for in the log of both
  // blocks.
  r.APIKey = "key-dogstatsd-secret";
  r.RawRequest = "R0VUIC8gSFRUUC8xLjENCkF1dGhvcml6YXRpb246IHNlY3JldA==";
  {
    UnixAgent agent;
    DogStatsdUlvo w;
    Dynamic::Object conf;
    conf["address"] = Dynamic::Of(agent.Address());
    ASSERT_FALSE(w.Init(Dynamic::Of(conf)));
    agent.Close();
    base::Error err = w.WriteData(base::Context(), Batch(3, Dynamic::Of(r)));
    EXPECT_EQ(err.Message(), "dogstatsd: 3 of 3 records not sent: write: Connection refused");
    EXPECT_TRUE(log.Has("unable to record Histogram, dropping analytics record")) << log.Text();
    EXPECT_FALSE(log.Has("Purged")) << log.Text();
  }
  {
    UnixAgent agent;
    DogStatsdUlvo w;
    Dynamic::Object conf;
    conf["address"] = Dynamic::Of(agent.Address());
    conf["buffered"] = Dynamic::Of(true);
    ASSERT_FALSE(w.Init(Dynamic::Of(conf)));
    agent.Close();
    // Below the payload size: the sample waits for the background flush.
    ASSERT_FALSE(w.WriteData(base::Context(), {Dynamic::Of(r)}));
    // Four flush intervals of 100 ms, so the background flush has already tried the sample and
    // failed.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // The failure reported is that of the earlier batch. The sample of this call is only queued;
    // the next flush loses it, and Shutdown reports that one, again with a count of 1 because
    // reporting resets the count.
    EXPECT_EQ(w.WriteData(base::Context(), {Dynamic::Of(r)}).Message(),
              "dogstatsd: 1 background sends failed: write: Connection refused");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // The refused socket is left disconnected.
    EXPECT_EQ(w.Shutdown().Message(),
              "1 background sends failed: write: Transport endpoint is not connected");
  }
  EXPECT_FALSE(log.Has("key-dogstatsd-secret")) << log.Text();
  EXPECT_FALSE(log.Has(r.RawRequest)) << log.Text();
}

}  // namespace
}  // namespace norq::analytics::ulvos::exporters
