// The Timestream exporter's settings, batches and error reports, over a
// write client that records what it is given and fails when told to.
#include "analytics/ulvos/exporters/timestream.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "analytics/analytics_record.h"
#include "analytics/ulvos/testing_log_capture.h"

namespace norq::analytics::ulvos::exporters {

using reflect::Dynamic;

namespace {

// Stands in for the real write client once Ready has put it into an exporter. It keeps a copy of
// each input, so a test can look at the batches after WriteData has returned.
class TimestreamRecordingClient final : public TimestreamWriteRecordsAPI {
 public:
  base::Error WriteRecords(const base::Context&, const TimestreamWriteRecordsInput& in) override {
    // The input is stored before the outcome is chosen, so a failing call is counted too: with
    // failAt 2, calls ends up holding two inputs.
    calls.push_back(in);
    // The size after the push is this call's 1-based number. It is at least 1 here, so a failAt of
    // 0 matches no call.
    return static_cast<int>(calls.size()) == failAt ? failure : base::Error();
  }
  std::vector<TimestreamWriteRecordsInput> calls;
  int failAt = 0;  // 1-based call that fails; 0: none
  base::Error failure;
};

// The base settings, with one dimension and one measure, that Init accepts as they stand. Tests
// erase or replace single keys to reach the other outcomes.
Dynamic::Object TsSettings() {
  Dynamic::Object conf;
  conf["aws_region"] = Dynamic::Of(std::string("eu-west-1"));
  conf["timestream_database_name"] = Dynamic::Of(std::string("analytics"));
  conf["timestream_table_name"] = Dynamic::Of(std::string("requests"));
  conf["dimensions"] = Dynamic::Of(Dynamic::List{Dynamic::Of(std::string("Path"))});
  conf["measures"] = Dynamic::Of(Dynamic::List{Dynamic::Of(std::string("ResponseCode"))});
  return conf;
}

// Numbers the paths /r0, /r1 and so on. Path is the one dimension in TsSettings, so the number
// comes back as a dimension value and shows each record's place in the order.
analytics::ulvos::Batch TsRecords(size_t n) {
  analytics::ulvos::Batch out;
  for (size_t i = 0; i < n; ++i) {
    AnalyticsRecord r;
    r.Path = "/r" + std::to_string(i);
    r.ResponseCode = 200;
    out.push_back(Dynamic::Of(r));
  }
  return out;
}

}  // namespace

class TimestreamUlvoTest : public ::testing::Test {
 protected:
  // Init makes a client of its own before Ready can replace it, so credentials are put into the
  // environment for that step.
  void SetUp() override {
    setenv("AWS_ACCESS_KEY_ID", "AKIDTEST", 1);
    setenv("AWS_SECRET_ACCESS_KEY", "secret", 1);
  }
  void TearDown() override {
    unsetenv("AWS_ACCESS_KEY_ID");
    unsetenv("AWS_SECRET_ACCESS_KEY");
  }
  // An initialised exporter writing through a recording client.
  TimestreamRecordingClient* Ready(TimestreamUlvo& w) {
    // Init has to run before the swap below, since it makes the exporter's own client. An Error
    // converts to true when it holds a failure, hence EXPECT_FALSE for success.
    EXPECT_FALSE(w.Init(Dynamic::Of(TsSettings())));
    auto fake = std::make_unique<TimestreamRecordingClient>();
    // Taken before the move, after which the exporter owns the client. The returned pointer is
    // therefore good only while w lives and keeps this client.
    TimestreamRecordingClient* out = fake.get();
    w.client = std::move(fake);
    return out;
  }
  testing::LogCapture log_;
};

TEST_F(TimestreamUlvoTest, InitDecodesOverlaysAndChecksTheLists) {
  {
    TimestreamUlvo w;
    EXPECT_EQ(w.GetEnvPrefix(), "");
    auto conf = TsSettings();
    conf["meta_env_prefix"] = Dynamic::Of(std::string("NORQ_TS_TEST"));
    conf["field_name_mappings"] =
        Dynamic::Of(Dynamic::Object{{"Path", Dynamic::Of(std::string("path"))}});
    conf["write_zero_values"] = Dynamic::Of(true);
    // The variable is the configured prefix plus _MEASURES. Its comma-separated value replaces the
    // ResponseCode list of the settings, giving the two measures expected below.
    setenv("NORQ_TS_TEST_MEASURES", "ContentLength,RawResponse", 1);
    base::Error err = w.Init(Dynamic::Of(conf));
    // Cleared before the assertion, which leaves the test on failure and would otherwise leave the
    // variable set for later tests.
    unsetenv("NORQ_TS_TEST_MEASURES");
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(w.GetEnvPrefix(), "NORQ_TS_TEST");
    const TimestreamUlvoConf& c = *w.Conf();
    EXPECT_EQ(c.AWSRegion, "eu-west-1");
    EXPECT_EQ(c.DatabaseName, "analytics");
    EXPECT_EQ(c.TableName, "requests");
    EXPECT_EQ(c.Measures, (reflect::Slice<std::string>{"ContentLength", "RawResponse"}));
    EXPECT_EQ(c.NameMappings.find("Path")->second, "path");
    EXPECT_TRUE(c.WriteZeroValues);
    EXPECT_TRUE(log_.Has("Timestream Ulvo Initialized")) << log_.Text();
    EXPECT_EQ(w.GetName(), "Timestream Ulvo");
  }
  // Leaving out either list gives the same message. Init returns it as a plain error, and the
  // exporter then refuses WriteData because it was not initialised.
  for (const char* drop : {"measures", "dimensions"}) {
    TimestreamUlvo w;
    auto conf = TsSettings();
    conf.erase(drop);
    EXPECT_EQ(w.Init(Dynamic::Of(conf)).Message(),
              R"(missing "measures" or "dimensions" in ulvo configuration)")
        << drop;
    EXPECT_EQ(w.WriteData(base::Context(), TsRecords(1)).Message(),
              "timestream: WriteData before a successful Init");
  }
  // Separates the two kinds of failure: a missing list has not asked for an exit, while the
  // decoding failure below records exit status 1.
  EXPECT_EQ(log_.ExitStatus(), 0);
  TimestreamUlvo w;
  auto conf = TsSettings();
  // A string where a list is expected, so decoding itself fails before the check for missing lists
  // matters.
  conf["measures"] = Dynamic::Of(std::string("ResponseCode"));
  EXPECT_TRUE(w.Init(Dynamic::Of(conf)));
  EXPECT_TRUE(log_.Has("Failed to decode configuration: ")) << log_.Text();
  EXPECT_EQ(log_.ExitStatus(), 1);
}

TEST_F(TimestreamUlvoTest, ClientThatCannotBeMadeIsFatal) {
  // A profile name that should exist nowhere, together with the missing access key, makes the
  // creation of the client fail. The settings themselves are valid, so the error can't come from
  // decoding.
  setenv("AWS_PROFILE", "norq-timestream-no-such-profile", 1);
  unsetenv("AWS_ACCESS_KEY_ID");
  TimestreamUlvo w;
  EXPECT_TRUE(w.Init(Dynamic::Of(TsSettings())));
  unsetenv("AWS_PROFILE");
  EXPECT_TRUE(log_.Has("Failed to create timestream client: ")) << log_.Text();
  EXPECT_EQ(log_.ExitStatus(), 1);
}

TEST_F(TimestreamUlvoTest, BatchesOfAtMostOneHundredInOrder) {
  // Covers both sides of the limit of 100: 100 records fill one batch, 101 give 100 and 1, and 250
  // give 100, 100 and 50. No records means no call at all.
  struct Case {
    size_t records;
    std::vector<size_t> batches;
  } cases[] = {{0, {}}, {1, {1}}, {100, {100}}, {101, {100, 1}}, {250, {100, 100, 50}}};
  for (const Case& c : cases) {
    TimestreamUlvo w;
    TimestreamRecordingClient* client = Ready(w);
    ASSERT_FALSE(w.WriteData(base::Context(), TsRecords(c.records)));
    std::vector<size_t> got;
    // Runs on across the batches of a case, so the second batch has to begin with /r100. A lost,
    // repeated or reordered record breaks the match.
    size_t next = 0;
    for (const TimestreamWriteRecordsInput& in : client->calls) {
      got.push_back(in.Records.size());
      EXPECT_EQ(in.DatabaseName, "analytics");
      EXPECT_EQ(in.TableName, "requests");
      for (const TimestreamRecord& r : in.Records) {
        ASSERT_EQ(r.Dimensions.size(), 1u);
        EXPECT_EQ(r.Dimensions[0].Value, "/r" + std::to_string(next++));
      }
    }
    EXPECT_EQ(got, c.batches) << c.records;
    // Both lines are expected even for zero records. The capture is shared by the cases, but their
    // counts differ, so an earlier case can't satisfy a later one.
    EXPECT_TRUE(log_.Has("Attempting to write " + std::to_string(c.records) + " records..."));
    EXPECT_TRUE(log_.Has("Purged " + std::to_string(c.records) + " records..."));
  }
}

TEST_F(TimestreamUlvoTest, ElementsThatAreNoRecordsAreSkipped) {
  TimestreamUlvo w;
  TimestreamRecordingClient* client = Ready(w);
  analytics::ulvos::Batch batch = TsRecords(2);
  // Placed between the two good records, to show that skipping an element does not end the batch:
  // the record after it is still sent.
  batch.insert(batch.begin() + 1, Dynamic::Of(std::string("junk")));
  ASSERT_FALSE(w.WriteData(base::Context(), batch));
  ASSERT_EQ(client->calls.size(), 1u);
  EXPECT_EQ(client->calls[0].Records.size(), 2u);
  EXPECT_TRUE(log_.Has("Skipped an element that is not an analytics record")) << log_.Text();
  // A batch of nothing but such elements sends nothing.
  ASSERT_FALSE(w.WriteData(base::Context(), {Dynamic::Of(int64_t(1))}));
  // Still the one call from the first write, as the second had nothing left to send.
  EXPECT_EQ(client->calls.size(), 1u);
}

TEST_F(TimestreamUlvoTest, AFailedBatchEndsTheCallAndIsReported) {
  // Wraps the rejection in an outer operation error. The expected log lines leave out the outer
  // text, so the exporter has to find the RejectedRecordsException inside the chain.
  const auto rejected = [](std::vector<TimestreamRejectedRecord> records) {
    return base::Wrap("operation error Timestream Write: WriteRecords, rejected",
                      {base::Error::From<RejectedRecordsException>("Some records were rejected.",
                                                                   std::move(records))});
  };
  // Only the first rejected record's reason is logged, so "second" appears in no expected line. An
  // empty list and an empty reason each have a fixed text in its place.
  struct Case {
    base::Error failure;
    const char* line;
  } cases[] = {
      {base::New("connection refused"), "Error writing data to Timestream connection refused"},
      {rejected({{1, "Duplicate record", false, 0}, {2, "second", false, 0}}),
       "Error writing data to Timestream RejectedRecordsException: Some records were rejected.: "
       "Duplicate record"},
      {rejected({}),
       "Error writing data to Timestream RejectedRecordsException: Some records were rejected.: "
       "no rejected record was listed"},
      {rejected({{0, "", false, 0}}),
       "Error writing data to Timestream RejectedRecordsException: Some records were rejected.: "
       "the first rejected record gave no reason"},
  };
  for (const Case& c : cases) {
    // A capture for each case, so that the expected line and the absence of "Purged" are judged on
    // this case's output alone.
    testing::LogCapture log;
    TimestreamUlvo w;
    TimestreamRecordingClient* client = Ready(w);
    // 250 records would take three calls. The second one fails, so two are recorded and the last
    // 50 records are never handed to the client.
    client->failAt = 2;
    client->failure = c.failure;
    base::Error err = w.WriteData(base::Context(), TsRecords(250));
    // The caller gets the client's error itself, while the shortened reason goes to the log. The
    // exit status checked below stays 0, so a failed write is not fatal.
    EXPECT_EQ(err, c.failure);
    EXPECT_EQ(client->calls.size(), 2u) << "the third batch is not sent";
    EXPECT_TRUE(log.Has(c.line)) << log.Text();
    EXPECT_FALSE(log.Has("Purged")) << log.Text();
    EXPECT_EQ(log.ExitStatus(), 0);
  }
}

}  // namespace norq::analytics::ulvos::exporters
