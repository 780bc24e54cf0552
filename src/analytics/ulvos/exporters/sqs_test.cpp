#include "analytics/ulvos/exporters/sqs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>

#include "analytics/analytics_record.h"
#include "analytics/ulvos/testing_log_capture.h"
#include "base/time.h"
#include "encoding/json/encode.h"
#include "httpclient/client.h"
#include "testing_sqs_server.h"

namespace norq::analytics::ulvos::exporters {
namespace {

using reflect::Dynamic;
using testing::SQSEntry;

// Settings() hands this pair to the exporter and the servers are told to accept it, so a request
// signed with other credentials can be told apart by its access key.
constexpr const char kKey[] = "AKIDSQSTEST", kSecret[] = "sqs-test-secret";

// The number goes into the path, the API id and the timestamp, so records made from different
// numbers have different JSON and a swapped or repeated message shows up. The API key holds
// characters that some JSON encoders escape for HTML, which brings that treatment into the body
// comparisons.
AnalyticsRecord SQSRecord(int n) {
  AnalyticsRecord r;
  r.Method = "POST";
  r.Host = "gw.example";
  r.Path = "/orders/" + std::to_string(n);
  r.ResponseCode = 201;
  r.APIID = "api-" + std::to_string(n);
  r.OrgID = "org-1";
  r.APIKey = "key<&>";
  r.TimeStamp = base::Time::Unix(1700000000 + n, 0).UTC();
  r.RawRequest = "UE9TVCAvIEhUVFAvMS4x";
  return r;
}

// Expected bodies come from the project's own encoder, so these tests check that the record
// travels unchanged and not how a record is encoded.
std::string RecordJSON(const AnalyticsRecord& r) {
  std::string out;
  EXPECT_FALSE(encoding::json::Marshal(r, &out));
  return out;
}

// Records are numbered from 0 in order, so the message at position i can be compared with
// SQSRecord(i).
Batch Records(int n) {
  Batch out;
  for (int i = 0; i < n; ++i) out.push_back(Dynamic::Of(SQSRecord(i)));
  return out;
}

class SQSTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Credentials, profile and region from the machine running the tests would otherwise reach the
    // credential chain. The batch limit variable is cleared too, because the environment wins over
    // the settings.
    for (const char* v :
         {"AWS_ACCESS_KEY_ID", "AWS_ACCESS_KEY", "AWS_SECRET_ACCESS_KEY", "AWS_SECRET_KEY",
          "AWS_SESSION_TOKEN", "AWS_PROFILE", "AWS_REGION", "AWS_DEFAULT_REGION",
          "AWS_WEB_IDENTITY_TOKEN_FILE", "AWS_CONTAINER_CREDENTIALS_RELATIVE_URI",
          "AWS_CONTAINER_CREDENTIALS_FULL_URI", "VORL_ZQV_ULVOS_SQS_META_AWSSQSBATCHLIMIT"}) {
      unsetenv(v);
    }
    // Paths that do not exist keep the shared files in the user's home directory out of the tests.
    setenv("AWS_CONFIG_FILE", "/nonexistent/sqs-test/config", 1);
    setenv("AWS_SHARED_CREDENTIALS_FILE", "/nonexistent/sqs-test/credentials", 1);
    server_.AddCredentials(kKey, kSecret);
    queue_url_ = server_.AddQueue("analytics");
  }
  // Undoes only what SetUp set; the variables it cleared stay cleared for the rest of the process.
  void TearDown() override {
    unsetenv("AWS_CONFIG_FILE");
    unsetenv("AWS_SHARED_CREDENTIALS_FILE");
  }

  // Returns a fresh object on each call, so a test may add, replace or erase members freely. The
  // limit has to be a number: a string there makes Init fail to decode the settings.
  Dynamic::Object Settings() const {
    Dynamic::Object conf;
    conf["aws_queue_name"] = Dynamic::Of(std::string("analytics"));
    conf["aws_region"] = Dynamic::Of(std::string("eu-west-3"));
    conf["aws_key"] = Dynamic::Of(std::string(kKey));
    conf["aws_secret"] = Dynamic::Of(std::string(kSecret));
    conf["aws_endpoint"] = Dynamic::Of(server_.URL());
    conf["aws_sqs_batch_limit"] = Dynamic::Of(int64_t(10));
    return conf;
  }
  // Uses EXPECT because gtest's ASSERT macros only work in functions that return void. After a
  // failed Init the test goes on with the returned exporter.
  std::unique_ptr<SQSUlvo> Started(const Dynamic::Object& conf) {
    auto w = std::make_unique<SQSUlvo>();
    base::Error err = w->Init(Dynamic::Of(conf));
    EXPECT_FALSE(err) << err.Message();
    return w;
  }
  // Leaves out the queue lookup that Init makes, so indexes and counts refer to batches alone.
  std::vector<testing::SQSCall> Batches() const {
    std::vector<testing::SQSCall> out;
    for (const auto& c : server_.Calls()) {
      if (c.operation == "SendMessageBatch") out.push_back(c);
    }
    return out;
  }

  testing::LogCapture log_;
  testing::SQSServer server_{"eu-west-3"};
  std::string queue_url_;
};

TEST_F(SQSTest, InitLooksUpTheQueueWithASignedJSONRequest) {
  auto conf = Settings();
  // Added to the static pair to check that the session token travels with the request.
  conf["aws_token"] = Dynamic::Of(std::string("session-tok"));
  auto w = Started(conf);
  ASSERT_TRUE(w->QueueURL().has_value());
  EXPECT_EQ(*w->QueueURL(), queue_url_);
  auto calls = server_.Calls();
  // Init looks the queue up once and sends nothing else.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].operation, "GetQueueUrl");
  EXPECT_EQ(calls[0].refusal, "");
  EXPECT_EQ(calls[0].content_type, "application/x-amz-json-1.0");
  EXPECT_EQ(calls[0].body, R"({"QueueName":"analytics"})");
  EXPECT_EQ(calls[0].access_key, kKey);
  EXPECT_EQ(calls[0].session_token, "session-tok");
  EXPECT_EQ(w->GetName(), "SQS Ulvo");
  EXPECT_TRUE(log_.Has("prefix=sqs-ulvo")) << log_.Text();
  EXPECT_TRUE(log_.Has("SQS Ulvo Initialized")) << log_.Text();
}

// A failed lookup is returned to the caller and does not end the process, unlike unusable
// settings. Messages are compared by prefix, because what follows, such as the port, differs
// between runs.
TEST_F(SQSTest, InitReportsAQueueThatCannotBeLookedUp) {
  struct Case {
    const char* name;
    const char* queue;
    std::string endpoint;
    const char* region;
    std::string error;
  } cases[] = {
      {"unknown queue", "nothing-here", server_.URL(), "eu-west-3",
       "operation error SQS: GetQueueUrl, https response error StatusCode: 400, RequestID: "
       "standin-1, QueueDoesNotExist: The specified queue does not exist."},
      {"unreachable endpoint", "analytics", "", "eu-west-3",
       "operation error SQS: GetQueueUrl, Post \"http://127.0.0.1:"},
      {"no region and no endpoint", "analytics", "-", "",
       "operation error SQS: GetQueueUrl, failed to resolve service endpoint, an AWS region is "
       "required"},
  };
  std::string closed;
  {
    // The server is destroyed at the end of this block, which leaves an address where nothing
    // listens any more.
    testing::SQSServer gone("eu-west-3");
    closed = gone.URL();
  }
  // The table is built before the closed address is known, so its endpoints are filled in here.
  // The third case ends up with neither endpoint nor region.
  cases[1].endpoint = closed;
  cases[2].endpoint = "";
  for (const Case& c : cases) {
    auto conf = Settings();
    conf["aws_queue_name"] = Dynamic::Of(std::string(c.queue));
    conf["aws_endpoint"] = Dynamic::Of(c.endpoint);
    conf["aws_region"] = Dynamic::Of(std::string(c.region));
    SQSUlvo w;
    base::Error err = w.Init(Dynamic::Of(conf));
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(err.Message().substr(0, c.error.size()), c.error) << c.name << ": " << err.Message();
    EXPECT_FALSE(w.QueueURL().has_value()) << c.name;
    // Without a queue URL a later write has to fail as well.
    EXPECT_TRUE(w.WriteData(base::Background(), Records(1))) << c.name;
  }
  EXPECT_FALSE(log_.Has("Initialized")) << log_.Text();
  EXPECT_EQ(log_.ExitStatus(), 0);
}

// Settings that cannot be decoded, or from which no client can be built, are logged as fatal with
// exit status 1. The log capture records that status and the test goes on, so Init's error can be
// checked too. In the second case the empty key makes the static pair incomplete, so the
// credential chain is asked and fails on the missing profile. The third shows that the region is
// checked even though an endpoint is set.
TEST_F(SQSTest, InitEndsTheProcessOnUnusableSettings) {
  struct Case {
    const char* key;
    Dynamic value;
    const char* profile;
    const char* fatal;
  } cases[] = {
      {"aws_sqs_batch_limit", Dynamic::Of(std::string("10")), nullptr,
       "Failed to decode configuration: "},
      {"aws_key", Dynamic::Of(std::string("")), "missing",
       "Failed to create sqs client: failed to get shared config profile, missing"},
      {"aws_region", Dynamic::Of(std::string("eu-west-3.attacker.example/")), nullptr,
       "Failed to create sqs client: invalid AWS region"},
  };
  for (const Case& c : cases) {
    // A capture per case, so that the exit status and text of an earlier case cannot satisfy this
    // one.
    testing::LogCapture log;
    auto conf = Settings();
    conf[c.key] = c.value;
    // Set only around Init; left in place, it would make the next case fail for the wrong reason.
    if (c.profile) setenv("AWS_PROFILE", c.profile, 1);
    SQSUlvo w;
    EXPECT_TRUE(w.Init(Dynamic::Of(conf))) << c.fatal;
    unsetenv("AWS_PROFILE");
    EXPECT_EQ(log.ExitStatus(), 1) << c.fatal;
    EXPECT_TRUE(log.Has(c.fatal)) << log.Text();
  }
  // All three failures come before the queue lookup.
  EXPECT_TRUE(server_.Calls().empty());
}

// A limit of 10 splits 25 records into 10, 10 and 5. Limits of 0 and -4 fall back to 10, so 12
// records under limit 0 go out as 10 and 2.
TEST_F(SQSTest, BatchesFollowTheLimitInRecordOrderWithIncreasingULIDs) {
  struct Case {
    int64_t limit;
    int records;
    std::vector<size_t> sizes;
  } cases[] = {
      {10, 25, {10, 10, 5}}, {3, 7, {3, 3, 1}}, {0, 12, {10, 2}},  // below 1: the service's maximum
      {-4, 3, {3}},          {10, 10, {10}},
  };
  for (const Case& c : cases) {
    testing::SQSServer server("eu-west-3");
    server.AddCredentials(kKey, kSecret);
    const std::string url = server.AddQueue("analytics");
    auto conf = Settings();
    conf["aws_endpoint"] = Dynamic::Of(server.URL());
    conf["aws_sqs_batch_limit"] = Dynamic::Of(c.limit);
    auto w = Started(conf);
    // A ULID starts with its creation time in milliseconds, so the clock read before and after the
    // write bounds the time in each id.
    const int64_t before = base::Time::Now().UnixMilli();
    ASSERT_FALSE(w->WriteData(base::Background(), Records(c.records))) << c.limit;
    const int64_t after = base::Time::Now().UnixMilli();
    std::vector<size_t> sizes;
    std::vector<SQSEntry> entries;
    for (const auto& call : server.Calls()) {
      if (call.operation != "SendMessageBatch") continue;
      EXPECT_EQ(call.refusal, "");
      EXPECT_EQ(call.queue_url, url);
      sizes.push_back(call.entries.size());
      // Entries of all batches are joined in order of arrival, so the checks below also cover the
      // borders between batches.
      entries.insert(entries.end(), call.entries.begin(), call.entries.end());
    }
    EXPECT_EQ(sizes, c.sizes) << c.limit;
    ASSERT_EQ(entries.size(), size_t(c.records));
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].MessageBody, RecordJSON(SQSRecord(int(i))));
      const int64_t ms = testing::ULIDTime(entries[i].Id);
      EXPECT_GE(ms, before) << entries[i].Id;
      EXPECT_LE(ms, after) << entries[i].Id;
      if (i > 0) {
        // ULIDs sort as plain strings. The comparison is strict, so ids made within the same
        // millisecond must increase as well.
        EXPECT_LT(entries[i - 1].Id, entries[i].Id);
      }
    }
  }
  // The fixture's capture has seen all the cases, so these lines may come from any of them: the
  // first from limit 0, the others from the run with 25 records.
  EXPECT_TRUE(log_.Has("aws_sqs_batch_limit 0 is below 1: sending batches of 10")) << log_.Text();
  EXPECT_TRUE(log_.Has("Attempting to write 25 records...")) << log_.Text();
  EXPECT_TRUE(log_.Has("ElapsedTime in seconds for 25 records:")) << log_.Text();
  EXPECT_TRUE(log_.Has("Purged 25 records...")) << log_.Text();
}

// The whole request body is compared as text, which pins the order of members as well as their
// presence. A delay of 5 must give [{"DelaySeconds":5,"Id":... and a delay of 0 must start with
// Id.
TEST_F(SQSTest, OptionalMembersAreSentOnlyWhenSet) {
  struct Case {
    int64_t delay;
    const char* group;
    bool dedup;
    const char* before_id;  // members written ahead of Id, then after MessageBody
    const char* after_body;
  } cases[] = {
      {0, "", false, "", ""},
      {5, "", false, R"("DelaySeconds":5,)", ""},
      {0, "grp-1", false, "", R"(,"MessageGroupId":"grp-1")"},
      {0, "", true, "", R"(,"MessageDeduplicationId":"$ID")"},
      {900, "g", true, R"("DelaySeconds":900,)",
       R"(,"MessageDeduplicationId":"$ID","MessageGroupId":"g")"},
  };
  const AnalyticsRecord record = SQSRecord(1);
  std::string quoted_body;
  {
    // The body travels as a JSON string inside the request.
    std::string body = RecordJSON(record);
    ASSERT_FALSE(encoding::json::Marshal(body, &quoted_body));
  }
  for (const Case& c : cases) {
    testing::SQSServer server("eu-west-3");
    server.AddCredentials(kKey, kSecret);
    const std::string url = server.AddQueue("analytics");
    auto conf = Settings();
    conf["aws_endpoint"] = Dynamic::Of(server.URL());
    conf["aws_delay_seconds"] = Dynamic::Of(c.delay);
    conf["aws_message_group_id"] = Dynamic::Of(std::string(c.group));
    conf["aws_message_id_deduplication_enabled"] = Dynamic::Of(c.dedup);
    auto w = Started(conf);
    ASSERT_FALSE(w->WriteData(base::Background(), {Dynamic::Of(record)}));
    auto calls = server.Calls();
    // The first call is the queue lookup and the second the batch.
    ASSERT_EQ(calls.size(), 2u);
    ASSERT_EQ(calls[1].entries.size(), 1u);
    const std::string id = calls[1].entries[0].Id;
    std::string after = c.after_body;
    // The id is made during the write, so the table holds $ID and the real one, read from the
    // recorded call, takes the place of those three characters.
    if (size_t at = after.find("$ID"); at != std::string::npos) after.replace(at, 3, id);
    EXPECT_EQ(calls[1].body, std::string(R"({"Entries":[{)") + c.before_id + R"("Id":")" + id +
                                 R"(","MessageBody":)" + quoted_body + after +
                                 R"(}],"QueueUrl":")" + url + R"("})");
    EXPECT_EQ(calls[1].content_type, "application/x-amz-json-1.0");
    EXPECT_EQ(calls[1].refusal, "");
  }
}

// Two writes of 15 records under a limit of 10 make four batches. Thirty distinct ids show that
// none repeats within a batch, between batches or between writes.
TEST_F(SQSTest, DeduplicationIdsAreTheEntryIdsAndNeverRepeat) {
  auto conf = Settings();
  conf["aws_message_id_deduplication_enabled"] = Dynamic::Of(true);
  auto w = Started(conf);
  ASSERT_FALSE(w->WriteData(base::Background(), Records(15)));
  ASSERT_FALSE(w->WriteData(base::Background(), Records(15)));
  std::set<std::string> ids;
  for (const SQSEntry& e : server_.Accepted()) {
    EXPECT_EQ(e.MessageDeduplicationId, e.Id);
    ids.insert(e.Id);
  }
  EXPECT_EQ(ids.size(), 30u);
}

// Refused entries are sent once more unless the service blamed their
// content; what is still refused fails the call, after the later batches
// were sent.
TEST_F(SQSTest, RefusedEntriesAreRetriedOnceAndTheRestReported) {
  struct Case {
    const char* name;
    // One pair for each coming batch call, retries included. The first set holds positions refused
    // without blaming the sender, the second those refused as the sender's fault.
    std::vector<std::pair<std::set<size_t>, std::set<size_t>>> refusals;  // per call
    const char* foreign;  // a failed id the first answer lists beside the batch's
    // With 7 records and a limit of 5 there are two batches, of 5 and 2, and a retry goes out
    // between them. Refusing positions 1 and 4 gives 5, 2, 2, and 3 + 2 + 2 = 7 entries are
    // accepted. In the mixed case only position 0 is sent again, giving 5, 1, 2 and 3 + 1 + 2 = 6
    // accepted.
    std::vector<size_t> call_sizes;
    size_t accepted;
    std::string error;  // empty: success
  } cases[] = {
      {"retry succeeds", {{{1, 4}, {}}}, nullptr, {5, 2, 2}, 7, ""},
      {"refused twice",
       {{{2}, {}}, {{0}, {}}},
       nullptr,
       {5, 1, 2},
       6,
       "SQS did not accept 1 of 7 messages: $2: InternalError: refused by the stand-in"},
      {"sender fault is not retried",
       {{{}, {3}}},
       nullptr,
       {5, 2},
       6,
       "SQS did not accept 1 of 7 messages: $3: InvalidParameterValue: refused by the stand-in"},
      {"mixed",
       {{{0}, {3}}},
       nullptr,
       {5, 1, 2},
       6,
       "SQS did not accept 1 of 7 messages: $3: InvalidParameterValue"},
      {"failed id that was not sent",
       {},
       "01ZZZZZZZZZZZZZZZZZZZZZZZZ",
       {5, 2},
       7,
       "SQS did not accept 1 of 7 messages: 01ZZZZZZZZZZZZZZZZZZZZZZZZ: InternalError: refused by "
       "the stand-in"},
  };
  for (const Case& c : cases) {
    testing::SQSServer server("eu-west-3");
    server.AddCredentials(kKey, kSecret);
    server.AddQueue("analytics");
    for (const auto& [positions, sender] : c.refusals) server.RefuseNext(positions, sender);
    if (c.foreign) server.FailForeignIdNext(c.foreign);
    auto conf = Settings();
    conf["aws_endpoint"] = Dynamic::Of(server.URL());
    conf["aws_sqs_batch_limit"] = Dynamic::Of(int64_t(5));
    auto w = Started(conf);
    // Started after Init, so only lines logged by WriteData count in the checks below.
    testing::LogCapture log;
    base::Error err = w->WriteData(base::Background(), Records(7));
    std::vector<size_t> sizes;
    std::vector<testing::SQSCall> calls;
    for (const auto& call : server.Calls()) {
      if (call.operation != "SendMessageBatch") continue;
      sizes.push_back(call.entries.size());
      calls.push_back(call);
    }
    EXPECT_EQ(sizes, c.call_sizes) << c.name;
    EXPECT_EQ(server.Accepted().size(), c.accepted) << c.name;
    // The entries sent again are the refused ones, unchanged.
    if (sizes.size() > 2) {
      // Seven records need only two batches, so a third call means a retry, and it is the second
      // call because it precedes the next batch. Its ids must be found in the first batch: a retry
      // with new ids would defeat deduplication in a FIFO queue.
      for (const SQSEntry& again : calls[1].entries) {
        bool found = false;
        for (const SQSEntry& first : calls[0].entries) {
          if (first.Id == again.Id) {
            found = true;
            EXPECT_EQ(first.MessageBody, again.MessageBody) << c.name;
          }
        }
        EXPECT_TRUE(found) << c.name << ": " << again.Id;
      }
    }
    if (c.error.empty()) {
      EXPECT_FALSE(err) << c.name << ": " << err.Message();
      EXPECT_TRUE(log.Has("Purged 7 records...")) << c.name;
    } else {
      std::string want = c.error;
      if (size_t at = want.find('$'); at != std::string::npos) {
        // The digit after the dollar sign is a position in the first batch, so $3 becomes the id
        // of its fourth entry. Both characters are replaced.
        want.replace(at, 2, calls[0].entries[size_t(want[at + 1] - '0')].Id);
      }
      ASSERT_TRUE(err) << c.name;
      EXPECT_EQ(err.Message().substr(0, want.size()), want) << c.name << ": " << err.Message();
      EXPECT_TRUE(log.Has("unable to write message")) << c.name;
      EXPECT_FALSE(log.Has("Purged ")) << c.name;
    }
    // The retry is announced in the log, and only the cases with a third call may show that line.
    EXPECT_EQ(log.Has("sending"), c.call_sizes.size() > 2) << c.name << ": " << log.Text();
  }
}

// Unlike single refused entries, a call that fails as a whole ends the write at once. The 30
// records would make three batches of 10; when the second call fails, the third is never sent and
// 10 entries stay accepted. A limit of 12 is used as configured, so the service turns down the
// first batch and nothing is accepted.
TEST_F(SQSTest, AFailedCallStopsTheBatchesAndIsReturned) {
  struct Case {
    const char* name;
    int64_t limit;
    // Counted from 0 over the batch calls, so 1 is the second batch.
    int failing_call;  // -1: none
    bool cancelled, stopped;
    size_t calls, accepted;
    const char* error;
  } cases[] = {
      {"batch above the service's maximum", 12, -1, false, false, 1, 0,
       "TooManyEntriesInBatchRequest: Maximum number of entries per request are 10"},
      {"second call refused", 10, 1, false, false, 2, 10, "AccessDenied: refused by the stand-in"},
      {"cancelled context", 10, -1, true, false, 0, 0, "context canceled"},
      {"endpoint gone", 10, -1, false, true, 0, 0,
       "operation error SQS: SendMessageBatch, Post \"http://127.0.0.1:"},
  };
  for (const Case& c : cases) {
    auto server = std::make_unique<testing::SQSServer>("eu-west-3");
    server->AddCredentials(kKey, kSecret);
    server->AddQueue("analytics");
    if (c.failing_call >= 0) server->FailBatchCall(size_t(c.failing_call), 403, "AccessDenied");
    auto conf = Settings();
    conf["aws_endpoint"] = Dynamic::Of(server->URL());
    conf["aws_sqs_batch_limit"] = Dynamic::Of(c.limit);
    auto w = Started(conf);
    // Stopped only after Init, so the queue lookup has succeeded and the failure belongs to the
    // batch call.
    if (c.stopped) server.reset();
    testing::LogCapture log;
    auto [ctx, cancel] = base::WithCancel(base::Background());
    if (c.cancelled) cancel();
    base::Error err = w->WriteData(ctx, Records(30));
    cancel();
    ASSERT_TRUE(err) << c.name;
    EXPECT_NE(err.Message().find(c.error), std::string::npos) << c.name << ": " << err.Message();
    // In the stopped case there is no server left to ask, so only the error and the log are
    // checked.
    if (server) {
      size_t batches = 0;
      for (const auto& call : server->Calls()) batches += call.operation == "SendMessageBatch";
      EXPECT_EQ(batches, c.calls) << c.name;
      EXPECT_EQ(server->Accepted().size(), c.accepted) << c.name;
    }
    EXPECT_TRUE(log.Has("unable to write message")) << c.name;
    EXPECT_TRUE(log.Has("error=")) << c.name << log.Text();
    EXPECT_FALSE(log.Has("Purged ")) << c.name;
    EXPECT_FALSE(log.Has("ElapsedTime")) << c.name;
  }
}

// The number 7 between two records is logged and left out, so one batch of two entries goes out,
// yet the closing log line still counts all 3 elements handed in.
TEST_F(SQSTest, ForeignElementsAreLoggedAndSkippedAndAnEmptyListSendsNothing) {
  auto w = Started(Settings());
  ASSERT_FALSE(w->WriteData(base::Background(), {Dynamic::Of(SQSRecord(1)), Dynamic::Of(int64_t(7)),
                                                 Dynamic::Of(SQSRecord(2))}));
  auto batches = Batches();
  ASSERT_EQ(batches.size(), 1u);
  ASSERT_EQ(batches[0].entries.size(), 2u);
  EXPECT_EQ(batches[0].entries[1].MessageBody, RecordJSON(SQSRecord(2)));
  EXPECT_TRUE(log_.Has("Unable to decode message: 7")) << log_.Text();
  EXPECT_TRUE(log_.Has("Purged 3 records...")) << log_.Text();

  ASSERT_FALSE(w->WriteData(base::Background(), {}));
  // Still the one batch from the first write: an empty list makes no call but logs its usual
  // lines.
  EXPECT_EQ(Batches().size(), 1u);
  EXPECT_TRUE(log_.Has("Attempting to write 0 records...")) << log_.Text();
  EXPECT_TRUE(log_.Has("ElapsedTime in seconds for 0 records:")) << log_.Text();
  EXPECT_TRUE(log_.Has("Purged 0 records...")) << log_.Text();
}

TEST_F(SQSTest, StaticKeysNeedBothPartsElseTheChainSigns) {
  setenv("AWS_ACCESS_KEY_ID", "AKIDCHAIN", 1);
  setenv("AWS_SECRET_ACCESS_KEY", "chain-secret", 1);
  server_.AddCredentials("AKIDCHAIN", "chain-secret");
  struct Case {
    const char* key;
    const char* secret;
    const char* signer;
  } cases[] = {
      {kKey, kSecret, kKey},
      {kKey, "", "AKIDCHAIN"},
      {"", kSecret, "AKIDCHAIN"},
  };
  for (const Case& c : cases) {
    auto conf = Settings();
    conf["aws_key"] = Dynamic::Of(std::string(c.key));
    conf["aws_secret"] = Dynamic::Of(std::string(c.secret));
    auto w = Started(conf);
    ASSERT_FALSE(w->WriteData(base::Background(), Records(1)));
    auto calls = server_.Calls();
    ASSERT_GE(calls.size(), 2u);
    // This server is shared by the cases, so its list keeps growing. Each case adds a lookup and
    // one batch, and the last two calls are its own.
    for (size_t i = calls.size() - 2; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].access_key, c.signer) << c.key << "/" << c.secret;
      EXPECT_EQ(calls[i].refusal, "");
    }
  }
  unsetenv("AWS_ACCESS_KEY_ID");
  unsetenv("AWS_SECRET_ACCESS_KEY");
}

// Nothing answers in this test: the regional host is redirected to a closed local port, and the
// URL in the resulting error shows which endpoint was chosen.
TEST_F(SQSTest, WithoutAnEndpointTheRegionsEndpointIsUsed) {
  std::string closed;
  {
    testing::SQSServer gone("eu-west-3");
    // The redirect table takes host and port, so the scheme is cut off.
    closed = gone.URL().substr(std::string("http://").size());
  }
  httpclient::SetTestTransport(
      httpclient::TestTransport{"", {{"sqs.eu-west-3.amazonaws.com:443", closed}}});
  auto conf = Settings();
  conf.erase("aws_endpoint");
  SQSUlvo w;
  base::Error err = w.Init(Dynamic::Of(conf));
  // Reset before the assertions, because a failing ASSERT returns at once and would leave the
  // redirect in place for later tests.
  httpclient::SetTestTransport(std::nullopt);
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("Post \"https://sqs.eu-west-3.amazonaws.com/\""), std::string::npos)
      << err.Message();
}

// The variable's name is the default prefix followed by the field's name in capitals without
// separators. It holds 2 while the settings say 10, so 3 records make two batches and not one.
TEST_F(SQSTest, EnvironmentOverridesTheSettings) {
  setenv("VORL_ZQV_ULVOS_SQS_META_AWSSQSBATCHLIMIT", "2", 1);
  auto w = Started(Settings());
  // Init has already read the value, so it can be cleared before the checks.
  unsetenv("VORL_ZQV_ULVOS_SQS_META_AWSSQSBATCHLIMIT");
  EXPECT_EQ(w->Conf()->AWSSQSBatchLimit, 2);
  ASSERT_FALSE(w->WriteData(base::Background(), Records(3)));
  EXPECT_EQ(Batches().size(), 2u);
}

}  // namespace
}  // namespace norq::analytics::ulvos::exporters
