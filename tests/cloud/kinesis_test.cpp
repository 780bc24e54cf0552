// The Kinesis analytics exporter against the stand-in, which checks the
// SigV4 signature of every call.
#include "analytics/ulvos/exporters/kinesis.h"

#include <gtest/gtest.h>

#include "analytics/analytics_record.h"
#include "analytics/ulvos/testing_log_capture.h"
#include "testing_standin.h"

namespace norq::cloud::testing {
namespace {

using analytics::AnalyticsRecord;
using analytics::ulvos::exporters::KinesisUlvo;
using reflect::Dynamic;

class KinesisTest : public ::testing::Test {
 protected:
  // A leftover profile, session token or web identity could replace or alter the static keys,
  // which the members below have set already: they are constructed before SetUp runs.
  void SetUp() override {
    for (const char* v : {"AWS_PROFILE", "AWS_SESSION_TOKEN", "AWS_WEB_IDENTITY_TOKEN_FILE"}) {
      unsetenv(v);
    }
  }
  Dynamic::Object Settings(const std::string& stream) {
    Dynamic::Object conf;
    conf["stream_name"] = Dynamic::Of(stream);
    conf["region"] = Dynamic::Of(std::string("eu-west-1"));
    return conf;
  }
  ScopedEnv id_{"AWS_ACCESS_KEY_ID", "AKIDSTANDINSTATIC"};
  ScopedEnv secret_{"AWS_SECRET_ACCESS_KEY", "standin/static/secret"};
  analytics::ulvos::testing::LogCapture log_;
};

TEST_F(KinesisTest, SubBatchesOfSignedPutRecords) {
  NORQ_REQUIRE_CLOUD_STANDIN(standin);
  KinesisUlvo w;
  auto conf = Settings("analytics");
  conf["batch_size"] = Dynamic::Of(int64_t(2));
  ASSERT_FALSE(w.Init(Dynamic::Of(conf)));
  EXPECT_EQ(standin.Count("kinesis-calls"), 0);  // no KMS key: no call at start
  AnalyticsRecord r;
  r.Path = "/p";
  r.APIKey = "key-kinesis-secret-1";
  AnalyticsRecord refused = r;
  refused.Path = "/refuse-me";
  // Sub-batches are cut before decoding. Five entries with batch_size 2 give (r, r), (junk,
  // refused) and (r), hence three calls. junk is dropped, so four records are sent and three
  // accepted; had it been removed first, two calls would have been enough.
  analytics::ulvos::Batch batch = {Dynamic::Of(r), Dynamic::Of(r), Dynamic::Of(std::string("junk")),
                                   Dynamic::Of(refused), Dynamic::Of(r)};
  // The refused record fails the batch once every sub-batch has been sent.
  EXPECT_EQ(w.WriteData(base::Context(), batch).Message(),
            "kinesis: the stream refused 1 of 4 records sent: "
            "ProvisionedThroughputExceededException - Rate exceeded");
  EXPECT_EQ(standin.Count("kinesis-calls"), 3);
  EXPECT_EQ(standin.Count("kinesis-records"), 3);
  EXPECT_TRUE(log_.Has("unable to decode record")) << log_.Text();
  EXPECT_TRUE(
      log_.Has("Failed to put record: ProvisionedThroughputExceededException - Rate exceeded"));
  EXPECT_TRUE(log_.Has("Purged 2 records...")) << log_.Text();
  EXPECT_TRUE(log_.Has("Purged 1 records...")) << log_.Text();
  // The records carry this API key, and it must not show up in the log.
  EXPECT_FALSE(log_.Has("key-kinesis-secret-1")) << log_.Text();
  // An empty batch makes no call.
  ASSERT_FALSE(w.WriteData(base::Context(), {}));
  EXPECT_EQ(standin.Count("kinesis-calls"), 3);
}

TEST_F(KinesisTest, EncryptionStepAndSettingsChecks) {
  NORQ_REQUIRE_CLOUD_STANDIN(standin);
  struct Case {
    const char* stream;
    const char* key;
    const char* message;  // "" when Init succeeds
    const char* line;
  } cases[] = {
      {"encrypted", "key-1", "",
       "Server-side encryption is already enabled with the specified KMS Key ID"},
      {"encrypted", "key-2",
       "server-side encryption is already enabled with a different KMS Key ID", ""},
      {"plain", "key-1", "",
       "Server-side encryption enabled for Kinesis stream using the configured KMS Key ID."},
      {"busy", "key-1", "", "Server-side encryption is already enabled for the Kinesis stream."},
  };
  for (const Case& c : cases) {
    KinesisUlvo w;
    auto conf = Settings(c.stream);
    conf["kms_key_id"] = Dynamic::Of(std::string(c.key));
    base::Error err = w.Init(Dynamic::Of(conf));
    EXPECT_EQ(err ? err.Message() : "", c.message) << c.stream << " " << c.key;
    // The log is shared by all rows, but the expected lines differ from one another, so an earlier
    // row cannot satisfy a later one.
    if (*c.line) {
      EXPECT_TRUE(log_.Has(c.line)) << c.line << "\n" << log_.Text();
    }
  }
  // Of the four rows just one counts as an encryption; the plain stream is the one whose log line
  // reports enabling it.
  EXPECT_EQ(standin.Count("kinesis-encrypt"), 1);
  KinesisUlvo negative;
  auto conf = Settings("analytics");
  conf["batch_size"] = Dynamic::Of(int64_t(-1));
  EXPECT_EQ(negative.Init(Dynamic::Of(conf)).Message(),
            "kinesis: batch_size must not be negative, got -1");
  // A wrong secret key fails the signature check; the call is reported.
  ScopedEnv wrong("AWS_SECRET_ACCESS_KEY", "not-the-secret");
  KinesisUlvo w;
  // Init succeeds even with the wrong key, because without a KMS key it makes no call. The bad
  // signature first shows in WriteData.
  ASSERT_FALSE(w.Init(Dynamic::Of(Settings("analytics"))));
  base::Error err = w.WriteData(base::Context(), {Dynamic::Of(AnalyticsRecord())});
  EXPECT_NE(err.Message().find("InvalidSignatureException"), std::string::npos) << err.Message();
  EXPECT_FALSE(log_.Has("not-the-secret"));
}

}  // namespace
}  // namespace norq::cloud::testing
