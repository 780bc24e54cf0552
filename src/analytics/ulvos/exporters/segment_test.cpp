/*
 * Runs the Segment exporter against a local HTTP server and checks the batch it posts, the
 * credentials it sends and what it logs. Events are queued, so each test calls Shutdown before it
 * looks at the requests.
 */
#include "analytics/ulvos/exporters/segment.h"

#include <gtest/gtest.h>

#include "analytics/analytics_record.h"
#include "analytics/ulvos/testing_log_capture.h"
#include "encoding/json/document.h"
#include "httpclient/testing_http_server.h"

namespace norq::analytics::ulvos::exporters {
namespace {

using reflect::Dynamic;

class SegmentTest : public ::testing::Test {
 protected:
  // The endpoint is a global and every test has its own server, so it is set again before each
  // one.
  void SetUp() override { segmentEndpoint = server_.URL() + "/v1/batch"; }
  testing::LogCapture log_;
  httpclient::testing::HTTPServer server_;
};

TEST_F(SegmentTest, TracksHitWithTheRecordAsPropertiesAndRefusesAnonymousRecords) {
  SegmentUlvo w;
  ASSERT_FALSE(
      w.Init(Dynamic::Of(Dynamic::Object{{"segment_write_key", Dynamic::Of(std::string("wk"))}})));
  AnalyticsRecord r;
  r.APIKey = "key-1";
  r.ContentLength = 9007199254740993;  // not a float64: the round trip rounds it
  r.RawRequest = "cmVx";
  r.TimeStamp = base::Time::Unix(1700000000, 0).UTC();
  AnalyticsRecord anonymous = r;
  anonymous.APIKey = "";
  // The write succeeds although the second record is refused for its empty API key; only the log
  // tells of it.
  ASSERT_FALSE(w.WriteData(base::Context(), {Dynamic::Of(r), Dynamic::Of(anonymous)}));
  EXPECT_TRUE(log_.Has(
      "Couldn't track record:[segment] Track.UserId: either UserId or AnonymousId must be set"))
      << log_.Text();
  EXPECT_TRUE(log_.Has("Purged 2 records...")) << log_.Text();
  ASSERT_FALSE(w.Shutdown());

  auto reqs = server_.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "/v1/batch");
  // "d2s6" is the Base64 form of "wk:", the write key followed by an empty password.
  EXPECT_NE(reqs[0].headers.find("Authorization: Basic d2s6\r\n"), std::string::npos);
  encoding::json::Document body;
  ASSERT_FALSE(encoding::json::Document::Parse(reqs[0].body, &body)) << reqs[0].body;
  const auto& batch = body.Find("batch")->Items();
  // One event for two records: the refused one never entered the queue.
  ASSERT_EQ(batch.size(), 1u);
  EXPECT_EQ(batch[0].Find("type")->Text(), "track");
  EXPECT_EQ(batch[0].Find("event")->Text(), "Hit");
  EXPECT_EQ(batch[0].Find("anonymousId")->Text(), "key-1");
  EXPECT_EQ(batch[0].Find("userId"), nullptr);
  std::string props;
  ASSERT_FALSE(batch[0].Find("properties")->Encode(&props));
  // Every key of the record's JSON form, sorted, numbers as float64.
  const std::string head =
      R"({"alias":"","api_id":"","api_key":"key-1","api_name":"","api_schema":"","api_version":"","content_length":)";
  EXPECT_EQ(props.substr(0, head.size()), head);
  // 9007199254740993 is 2^53 + 1, which a float64 cannot hold, so it arrives as 2^53.
  EXPECT_NE(props.find(R"("content_length":9007199254740992,)"), std::string::npos) << props;
  EXPECT_NE(props.find(R"("raw_request":"cmVx","raw_response":"",)"), std::string::npos);
  EXPECT_NE(props.find(R"("timestamp":"2023-11-14T22:13:20Z",)"), std::string::npos);
  EXPECT_NE(props.find(R"("graphql_stats":{"Errors":null,"HasErrors":false,)"), std::string::npos)
      << props;
}

TEST_F(SegmentTest, EmptyBatchSendsNothing) {
  SegmentUlvo w;
  // Init accepts settings without a write key, so the client exists and Shutdown does flush it; no
  // request is made because the queue is empty.
  ASSERT_FALSE(w.Init(Dynamic::Of(Dynamic::Object{})));
  ASSERT_FALSE(w.WriteData(base::Context(), {}));
  ASSERT_FALSE(w.Shutdown());
  EXPECT_TRUE(log_.Has("Attempting to write 0 records...")) << log_.Text();
  EXPECT_TRUE(log_.Has("Purged 0 records...")) << log_.Text();
  EXPECT_TRUE(server_.Requests().empty());
}

}  // namespace
}  // namespace norq::analytics::ulvos::exporters
