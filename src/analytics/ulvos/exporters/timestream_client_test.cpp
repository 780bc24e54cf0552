// The Timestream write client and the exporter on it against the loopback
// stand-in of the service: endpoint discovery and its cache, the signed
// WriteRecords calls and their bodies, rejected records, a cell that moved
// and one that cannot be reached.
#include "analytics/ulvos/exporters/timestream_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "analytics/analytics_record.h"
#include "analytics/ulvos/exporters/testing_gate.h"
#include "analytics/ulvos/exporters/timestream.h"
#include "analytics/ulvos/testing_log_capture.h"
#include "cloud/aws/api_error.h"
#include "testing_timestream_standin.h"

namespace norq::analytics::ulvos::exporters {
namespace {

using httpclient::testing::HTTPRequest;
using reflect::Dynamic;
using testing::TimestreamStandIn;

// The type carries a namespace, so tests using this body also go through CleanCode. Index 1 is the
// second record of the refused call.
constexpr const char kTsRejectedBody[] =
    R"({"__type":"com.amazonaws.timestream.v20181101#RejectedRecordsException",)"
    R"("message":"One or more records have been rejected. See RejectedRecords for details.",)"
    R"("RejectedRecords":[{"RecordIndex":1,"Reason":"A record with the same time already exists.",)"
    R"("ExistingVersion":3}]})";

class TimestreamClientTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(standin_.SetupError(), ""); }
  // A client of the stand-in's region with the test's keys, few quick
  // attempts, and the fake clock.
  std::unique_ptr<TimestreamWriteClient> Client() {
    httpclient::Options http;
    // Two attempts make an unwanted retry visible as a second request, while the 10 ms wait keeps
    // the unreachable-cell case short.
    http.max_attempts = 2;
    http.first_retry_wait = base::kMillisecond * 10;
    http.timeout = base::kSecond * 20;
    cloud::aws::Config cfg;
    cfg.Region = TimestreamStandIn::kRegion;
    cfg.Credentials = std::make_shared<cloud::aws::StaticCredentialsProvider>(
        cloud::aws::Credentials{TimestreamStandIn::kAccessKeyID,
                                TimestreamStandIn::kSecretAccessKey,
                                "",
                                "test",
                                false,
                                {}});
    cfg.HTTP = httpclient::Client(http);
    // The clock reads the fixture's now_ at each call, so moving now_ later ages the address of an
    // existing client without any waiting. The client must not outlive the fixture.
    return std::make_unique<TimestreamWriteClient>(cfg, [this] { return now_; });
  }
  static TimestreamWriteRecordsInput Input() {
    TimestreamRecord r;
    r.Dimensions = {{"Path", "/p", "VARCHAR"}};
    r.MeasureName = "request_metrics";
    r.MeasureValueType = "MULTI";
    r.MeasureValues = {{"ResponseCode", "200", "BIGINT"}};
    r.Time = "1700000000000000000";
    r.TimeUnit = "NANOSECONDS";
    // Two records, so that RecordIndex 1 in kTsRejectedBody lies within the call.
    return {"analytics", "requests", {r, r}};
  }
  // Checks the target, the protocol and the signature of each request.
  static void ExpectCalls(const std::vector<HTTPRequest>& got, const std::string& operation) {
    // An empty list passes unchecked, which is why the tests also check the number of requests.
    for (const HTTPRequest& r : got) {
      EXPECT_EQ(r.method + " " + r.target, "POST /");
      EXPECT_EQ(TimestreamStandIn::Header(r, "X-Amz-Target"), "Timestream_20181101." + operation);
      EXPECT_EQ(TimestreamStandIn::Header(r, "Content-Type"), "application/x-amz-json-1.0");
      // An empty string means that the signature matches.
      EXPECT_EQ(TimestreamStandIn::SignatureProblem(r), "");
    }
  }

  TimestreamStandIn standin_;
  base::Time now_ = base::Time::Unix(1700000000, 0);
};

TEST_F(TimestreamClientTest, DiscoversTheCellAndKeepsItForTheAnsweredPeriod) {
  // Names cell 1 as the address, to be kept for 10 minutes.
  standin_.AnswerDiscovery(1, 10);
  auto client = Client();
  const TimestreamWriteRecordsInput in = Input();
  ASSERT_FALSE(client->WriteRecords(base::Background(), in));
  ASSERT_EQ(standin_.Discovery().Requests().size(), 1u);
  EXPECT_EQ(standin_.Discovery().Requests()[0].body, "{}");
  ExpectCalls(standin_.Discovery().Requests(), "DescribeEndpoints");
  ASSERT_EQ(standin_.Cell(1).Requests().size(), 1u);
  // Compares with the serializer's own output, so this shows that the body arrives unchanged, not
  // that its layout is right.
  EXPECT_EQ(standin_.Cell(1).Requests()[0].body, timestreamWriteRecordsBody(in));
  EXPECT_EQ(TimestreamStandIn::Header(standin_.Cell(1).Requests()[0], "Host"),
            TimestreamStandIn::CellAddress(1));
  // The check covers the body: one changed byte breaks the signature.
  HTTPRequest altered = standin_.Cell(1).Requests()[0];
  // Replaces the closing brace, leaving the length and the headers as they were.
  altered.body.back() = ' ';
  EXPECT_NE(TimestreamStandIn::SignatureProblem(altered), "");

  // Within the period the address is kept; at its end it is asked again.
  now_ = now_.Add(base::kMinute * 10 - base::kSecond);
  // The clock stands at 9:59 of the 10 minutes, so this write goes to cell 1 without a new
  // discovery.
  ASSERT_FALSE(client->WriteRecords(base::Background(), in));
  EXPECT_EQ(standin_.Discovery().Requests().size(), 1u);
  // Changing the answer does not reach the client until it asks again, so a write arriving at cell
  // 2 proves a second discovery.
  standin_.AnswerDiscovery(2, 10);
  // Exactly 10 minutes now. The client keeps an address only strictly before its expiry, so the
  // boundary itself triggers the discovery.
  now_ = now_.Add(base::kSecond);
  ASSERT_FALSE(client->WriteRecords(base::Background(), in));
  EXPECT_EQ(standin_.Discovery().Requests().size(), 2u);
  // Still the two earlier writes; the third went to cell 2 alone.
  EXPECT_EQ(standin_.Cell(1).Requests().size(), 2u);
  EXPECT_EQ(standin_.Cell(2).Requests().size(), 1u);
  ExpectCalls(standin_.Cell(1).Requests(), "WriteRecords");
  ExpectCalls(standin_.Cell(2).Requests(), "WriteRecords");
}

TEST_F(TimestreamClientTest, ACellThatMovedIsForgottenAndTheCallSentToTheNewOne) {
  auto client = Client();
  // Fills the cache with cell 1, so that the next call starts from an address that has gone stale.
  ASSERT_FALSE(client->WriteRecords(base::Background(), Input()));
  // The code in the body makes the client forget the address, not the status. 421 is also outside
  // the statuses the HTTP client retries, so each round costs one request.
  standin_.Cell(1).SetStatus(
      421, R"({"__type":"com.amazonaws.timestream.v20181101#InvalidEndpointException",)"
           R"("message":"The endpoint is not valid."})");
  standin_.AnswerDiscovery(2, 1440);
  base::Error err = client->WriteRecords(base::Background(), Input());
  ASSERT_FALSE(err) << err.Message();
  // Cell 1 saw the first write and the refused one, cell 2 the resent one. The discoveries are the
  // one that filled the cache and the one after the refusal.
  EXPECT_EQ(standin_.Cell(1).Requests().size(), 2u);
  EXPECT_EQ(standin_.Cell(2).Requests().size(), 1u);
  EXPECT_EQ(standin_.Discovery().Requests().size(), 2u);
  // Both cells refusing: the second refusal is the answer.
  standin_.Cell(2).SetStatus(421, R"({"__type":"InvalidEndpointException"})");
  // The kept address is now cell 2. After its refusal discovery names cell 2 again, so the second
  // round is refused as well and the loop stops there.
  err = client->WriteRecords(base::Background(), Input());
  EXPECT_EQ(cloud::aws::ErrorCode(err), "InvalidEndpointException");
}

TEST_F(TimestreamClientTest, RejectedRecordsAndOtherServiceErrors) {
  auto client = Client();
  standin_.Cell(1).SetStatus(419, kTsRejectedBody);
  base::Error err = client->WriteRecords(base::Background(), Input());
  // The returned error wraps the rejection beside the APIError; As finds the one and ErrorCode
  // below the code of the other.
  const auto* rejected = base::As<RejectedRecordsException>(err);
  ASSERT_NE(rejected, nullptr) << err.Message();
  EXPECT_EQ(rejected->Message(),
            "RejectedRecordsException: One or more records have been rejected. See "
            "RejectedRecords for details.");
  // Fatal, since the lines below index into the list.
  ASSERT_EQ(rejected->RejectedRecords.size(), 1u);
  EXPECT_EQ(rejected->RejectedRecords[0].RecordIndex, 1);
  EXPECT_EQ(rejected->RejectedRecords[0].Reason, "A record with the same time already exists.");
  EXPECT_TRUE(rejected->RejectedRecords[0].HasExistingVersion);
  EXPECT_EQ(rejected->RejectedRecords[0].ExistingVersion, 3);
  EXPECT_EQ(cloud::aws::ErrorCode(err), "RejectedRecordsException");
  // A search from the right that may only start at 0 tests for a prefix. The text is the
  // APIError's, with the rejection's own message not repeated.
  EXPECT_EQ(err.Message().rfind("operation error Timestream Write: WriteRecords, https response "
                                "error StatusCode: 419, RequestID: , RejectedRecordsException: ",
                                0),
            0u)
      << err.Message();
  EXPECT_EQ(standin_.Cell(1).Requests().size(), 1u) << "a refusal is not tried again";

  // An ordinary service error comes back as the APIError alone, without a rejection to find.
  standin_.Cell(1).SetStatus(400, R"({"__type":"ValidationException","message":"bad table"})");
  err = client->WriteRecords(base::Background(), Input());
  EXPECT_EQ(err.Message(),
            "operation error Timestream Write: WriteRecords, https response error StatusCode: 400, "
            "RequestID: , ValidationException: bad table");
  EXPECT_EQ(base::As<RejectedRecordsException>(err), nullptr);
}

TEST_F(TimestreamClientTest, DiscoveryFailuresAndAnUnreachableCell) {
  struct Case {
    int status;
    std::string body;
    const char* error;
  } cases[] = {
      {200, R"({"Endpoints":[]})",
       "failed to discover endpoint: DescribeEndpoints returned no endpoint"},
      {200, "not json", "failed to discover endpoint: "},
      {403, R"({"__type":"AccessDeniedException","message":"no"})",
       "failed to discover endpoint: operation error Timestream Write: DescribeEndpoints, https "
       "response error StatusCode: 403, RequestID: , AccessDeniedException: no"},
  };
  // The cases are an empty list, a body that is no JSON, where only the fixed start of the text is
  // compared, and a refusal by the service.
  for (const Case& c : cases) {
    standin_.Discovery().SetStatus(c.status, c.body);
    // A new client for each case starts without an address, so it has to go through discovery.
    base::Error err = Client()->WriteRecords(base::Background(), Input());
    EXPECT_NE(err.Message().find(c.error), std::string::npos) << err.Message();
    // The failure is reported under the operation the caller asked for, even though
    // DescribeEndpoints is what failed.
    EXPECT_EQ(err.Message().rfind("operation error Timestream Write: WriteRecords, ", 0), 0u);
  }
  // Without an address no write may be sent anywhere.
  EXPECT_EQ(standin_.Cell(1).Requests().size(), 0u);

  // Discovery itself succeeds here; the failure comes from connecting to cell 9.
  standin_.AnswerDiscovery(9, 1440);
  base::Error err = Client()->WriteRecords(base::Background(), Input());
  // The quoted URL also shows the scheme that endpoint() put in front and the slash that call()
  // appended.
  EXPECT_NE(err.Message().find("operation error Timestream Write: WriteRecords, Post \"https://" +
                               TimestreamStandIn::CellAddress(9) + "/\""),
            std::string::npos)
      << err.Message();
}

// The whole exporter: Init makes its client from the environment's keys,
// WriteData sends signed batches to the discovered cell, over one kept
// connection.
TEST_F(TimestreamClientTest, ExporterWritesBatchesToTheDiscoveredCell) {
  setenv("AWS_ACCESS_KEY_ID", TimestreamStandIn::kAccessKeyID, 1);
  setenv("AWS_SECRET_ACCESS_KEY", TimestreamStandIn::kSecretAccessKey, 1);
  testing::LogCapture log;
  TimestreamUlvo w;
  Dynamic::Object conf;
  conf["aws_region"] = Dynamic::Of(std::string(TimestreamStandIn::kRegion));
  conf["timestream_database_name"] = Dynamic::Of(std::string("analytics"));
  conf["timestream_table_name"] = Dynamic::Of(std::string("requests"));
  conf["dimensions"] = Dynamic::Of(Dynamic::List{Dynamic::Of(std::string("Path"))});
  conf["measures"] = Dynamic::Of(Dynamic::List{Dynamic::Of(std::string("ResponseCode"))});
  base::Error err = w.Init(Dynamic::Of(conf));
  // Unset before the assertion, since a failed ASSERT returns at once and would leave the keys to
  // later tests. The writes below still work, so the client needs the variables only during Init.
  unsetenv("AWS_ACCESS_KEY_ID");
  unsetenv("AWS_SECRET_ACCESS_KEY");
  ASSERT_FALSE(err) << err.Message();
  // The exporter's client keeps its connection for the next batch.
  standin_.Cell(1).SetKeepAlive(true);
  Batch batch;
  // One more than a batch holds, so the split gives 100 and 1. The nanosecond offset makes each
  // time different.
  for (int i = 0; i < 101; ++i) {
    AnalyticsRecord r;
    r.Path = "/p";
    r.ResponseCode = 200;
    r.TimeStamp = base::Time::Unix(1700000000, i);
    batch.push_back(Dynamic::Of(r));
  }
  ASSERT_FALSE(w.WriteData(base::Background(), batch));
  const std::vector<HTTPRequest> calls = standin_.Cell(1).Requests();
  ASSERT_EQ(calls.size(), 2u);
  ExpectCalls(calls, "WriteRecords");
  // Each record has one "MeasureName" member, and the quotes keep other names from matching, so
  // the hits equal the records in the body.
  const auto count = [](const std::string& body) {
    size_t n = 0;
    for (size_t at = body.find("\"MeasureName\""); at != std::string::npos;
         at = body.find("\"MeasureName\"", at + 1)) {
      ++n;
    }
    return n;
  };
  EXPECT_EQ(count(calls[0].body), 100u);
  EXPECT_EQ(count(calls[1].body), 1u);
  // The last record has i = 100, that is 1700000000 seconds plus 100 ns, which shows that the
  // order is kept and the nanoseconds survive.
  EXPECT_NE(calls[1].body.find(R"("Time":"1700000000000000100")"), std::string::npos);
  // Both batches use the address from a single discovery.
  EXPECT_EQ(standin_.Discovery().Requests().size(), 1u);
  EXPECT_EQ(standin_.Cell(1).Connections(), 1);
  EXPECT_TRUE(log.Has("Purged 101 records...")) << log.Text();

  standin_.Cell(1).SetStatus(419, kTsRejectedBody);
  // A returned error converts to true, so this expects the write to fail.
  EXPECT_TRUE(w.WriteData(base::Background(), batch));
  // The line is the rejection's message, then ": " and the first record's reason, which accounts
  // for the ".:" in the middle.
  EXPECT_TRUE(
      log.Has("Error writing data to Timestream RejectedRecordsException: One or more "
              "records have been rejected. See RejectedRecords for details.: A record "
              "with the same time already exists."))
      << log.Text();
  EXPECT_FALSE(log.Has(TimestreamStandIn::kSecretAccessKey));
}

// A cell that takes the call and never answers holds WriteData only as
// long as the caller's context, and the report names no key.
TEST_F(TimestreamClientTest, AStalledCellEndsWithTheCallersContext) {
  setenv("AWS_ACCESS_KEY_ID", TimestreamStandIn::kAccessKeyID, 1);
  setenv("AWS_SECRET_ACCESS_KEY", TimestreamStandIn::kSecretAccessKey, 1);
  testing::LogCapture log;
  TimestreamUlvo w;
  Dynamic::Object conf;
  conf["aws_region"] = Dynamic::Of(std::string(TimestreamStandIn::kRegion));
  conf["timestream_database_name"] = Dynamic::Of(std::string("analytics"));
  conf["timestream_table_name"] = Dynamic::Of(std::string("requests"));
  // APIKey is a dimension here, so its value is in the request body and the log check at the end
  // has something to catch.
  conf["dimensions"] = Dynamic::Of(Dynamic::List{Dynamic::Of(std::string("APIKey"))});
  conf["measures"] = Dynamic::Of(Dynamic::List{Dynamic::Of(std::string("ResponseCode"))});
  base::Error err = w.Init(Dynamic::Of(conf));
  unsetenv("AWS_ACCESS_KEY_ID");
  unsetenv("AWS_SECRET_ACCESS_KEY");
  ASSERT_FALSE(err) << err.Message();
  testing::Gate gate;
  // Holds the request until the gate opens; its own 20-second bound lies far beyond the 3 seconds
  // allowed below.
  standin_.Cell(1).Handle([&](const HTTPRequest&) {
    gate.Pass();
    return httpclient::testing::HTTPAnswer{};
  });
  AnalyticsRecord r;
  r.APIKey = "secret-api-key";
  r.ResponseCode = 200;
  // The same context covers discovery and the write, so both have to fit into the 300 ms.
  auto [ctx, cancel] = base::WithTimeout(base::Background(), base::kMillisecond * 300);
  const auto start = std::chrono::steady_clock::now();
  err = w.WriteData(ctx, {Dynamic::Of(r)});
  // Well under the client's 20-second limit for response headers, so only the context can have
  // ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  // Lets the handler return once the time has been measured.
  gate.Open();
  // The cause must stay findable through the operation error that wraps it.
  EXPECT_TRUE(base::Is(err, base::DeadlineExceeded)) << err.Message();
  EXPECT_TRUE(log.Has("Error writing data to Timestream")) << log.Text();
  // That line is logged only after all batches have gone through.
  EXPECT_FALSE(log.Has("Purged")) << log.Text();
  EXPECT_FALSE(log.Has("secret-api-key")) << log.Text();
  EXPECT_FALSE(log.Has(TimestreamStandIn::kSecretAccessKey)) << log.Text();
}

}  // namespace
}  // namespace norq::analytics::ulvos::exporters
