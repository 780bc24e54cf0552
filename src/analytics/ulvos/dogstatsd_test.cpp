/*
 * Runs DogStatsdUlvo against a local UDP listener and compares the datagrams it sends, the lines
 * it logs and the errors it returns. Each test builds a configuration object, passes it through
 * Init, writes records made by DogRecord and then reads what arrived. The cases cover default and
 * configured tags, sampling, buffering and refused settings.
 */
#include "analytics/ulvos/dogstatsd.h"

#include <gtest/gtest.h>

#include "analytics/analytics_record.h"
#include "analytics/ulvos/testing_log_capture.h"
#include "analytics/ulvos/testing_udp_listener.h"

namespace norq::analytics::ulvos {
namespace {

using reflect::Dynamic;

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

// Takes conf by value and overwrites its "address" with the listener's, so a test of the address
// itself has to call w->Init directly.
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
  EXPECT_EQ(got[0],
            "default.request_time:42|h|#vorl-ulvo,path:/a/b/,method:GET,response_code:200,"
            "api_version:,api_name:,api_id:api1,org_id:org1,tracked:false");
  // The oauth_id tag comes last and appears just for a record that has an OauthID; the first
  // datagram ends at tracked.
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
  conf["tags"] = Dynamic::Of(
      Dynamic::List{Dynamic::Of(std::string("path")), Dynamic::Of(std::string("oauth_id"))});
  ASSERT_FALSE(Init(&w, agent, conf));
  EXPECT_TRUE(log.Has("namespace: api.")) << log.Text();
  EXPECT_TRUE(log.Has("sample_rate: 25%")) << log.Text();
  // At a rate of 0.25 the expected count is 50 of 200, with a standard deviation of about 6, so
  // the bounds of 10 and 120 leave ample room for chance.
  Batch batch(200, DogRecord("/a/b/"));
  ASSERT_FALSE(w.WriteData(base::Context(), batch));
  auto got = agent.Receive();
  // A quarter of the samples, give or take.
  EXPECT_GT(got.size(), 10u);
  EXPECT_LT(got.size(), 120u);
  for (const std::string& d : got) {
    // The configured path tag is expected without its trailing slash, unlike the default tags
    // above. oauth_id is configured too, but the record has none, so no tag is sent.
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
  // Shutdown has to come before Receive, as the fourth sample does not fill a payload of three.
  ASSERT_FALSE(w.Shutdown());
  // Three samples filled one payload; the fourth left with the background
  // flush or with Shutdown.
  auto got = agent.Receive();
  ASSERT_EQ(got.size(), 2u);
  // Samples in one payload are separated by line feeds, so three samples hold two.
  EXPECT_EQ(std::count(got[0].begin(), got[0].end(), '\n'), 2);
  EXPECT_NE(got[1].find("path:/4"), std::string::npos);
}

TEST(DogStatsdUlvo, Failures) {
  testing::LogCapture log;
  testing::UDPListener agent;
  {
    DogStatsdUlvo w;
    Dynamic::Object conf;
    conf["tags"] = Dynamic::Of(Dynamic::List{Dynamic::Of(std::string("host"))});
    ASSERT_FALSE(Init(&w, agent, conf));
    EXPECT_EQ(w.WriteData(base::Context(), {DogRecord("/x")}).Message(), "undefined tag 'host'");
    // An empty batch must succeed and log nothing, even with the undefined tag still configured.
    const std::string before = log.Text();
    EXPECT_FALSE(w.WriteData(base::Context(), {}));
    EXPECT_EQ(log.Text(), before);
  }
  {
    DogStatsdUlvo w;
    Dynamic::Object conf;
    // A string is refused where a number is expected, even if its text is numeric; the error is
    // returned and the captured exit status stays 0.
    conf["sample_rate"] = Dynamic::Of(std::string("1"));
    base::Error err = Init(&w, agent, conf);
    EXPECT_EQ(err.Message().rfind("unable to decode dogstatsd configuration: ", 0), 0u)
        << err.Message();
    EXPECT_EQ(log.ExitStatus(), 0);
  }
  {
    DogStatsdUlvo w;
    Dynamic::Object conf;
    conf["address"] = Dynamic::Of(std::string("no-port"));
    EXPECT_EQ(w.Init(Dynamic::Of(conf)).Message(),
              "unable to connect to dogstatsd client: unable to create new dogstatsd client: "
              "address no-port: missing port in address");
  }
}

}  // namespace
}  // namespace norq::analytics::ulvos
