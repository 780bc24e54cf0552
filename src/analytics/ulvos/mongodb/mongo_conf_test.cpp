// The MongoDB writers' settings under the environment overlay.
#include "analytics/ulvos/mongodb/mongo_conf.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analytics/ulvos/testing_env.h"
#include "analytics/ulvos/ulvo_env.h"

namespace norq::analytics::ulvos::mongodb {
namespace {

using testing::FakeUlvo;
using ::testing::HasSubstr;

class MongoEnvTest : public testing::EnvTest {};

TEST_F(MongoEnvTest, MongoSettingsUseFieldNamesAndTheBareDeploymentName) {
  MongoConf conf;
  Set("VORL_ZQV_ULVOS_MONGO_META_MONGOURL", "mongodb://h/db");
  Set("VORL_ZQV_ULVOS_MONGO_META_MONGO_URL", "mongodb://wrong/db");
  Set("VORL_ZQV_ULVOS_MONGO_META_COLLECTIONNAME", "c1");
  Set("MONGO_DB_TYPE", "2");
  ASSERT_FALSE(OverlayEnvironment("VORL_ZQV_ULVOS_MONGO_META", &conf));
  EXPECT_EQ(conf.Base.MongoURL, "mongodb://h/db");
  EXPECT_EQ(conf.CollectionName, "c1");
  EXPECT_EQ(conf.Base.MongoDBType, CosmosDB);
  Set("VORL_ZQV_ULVOS_MONGO_META_MONGO_DB_TYPE", "1");
  ASSERT_FALSE(OverlayEnvironment("VORL_ZQV_ULVOS_MONGO_META", &conf));
  EXPECT_EQ(conf.Base.MongoDBType, AWSDocumentDB);
}

TEST_F(MongoEnvTest, ProcessUsesTheWritersPrefixAndLogsIt) {
  Set("OTHER_MONGOURL", "mongodb://other/db");
  Set("VORL_ZQV_ULVOS_MONGO_META_MONGOURL", "mongodb://default/db");
  MongoConf conf;
  FakeUlvo writer("OTHER");
  processUlvoEnvVars(writer, writer.Log(), &conf, "VORL_ZQV_ULVOS_MONGO_META");
  EXPECT_EQ(conf.Base.MongoURL, "mongodb://other/db");
  EXPECT_THAT(lines_, HasSubstr("Checking Fake Ulvo env variables with prefix OTHER"));
  EXPECT_EQ(exit_status_, 0);
}

TEST_F(MongoEnvTest, BadValueIsLoggedAndInitGoesOn) {
  Set("VORL_P_MAXINSERTBATCHSIZEBYTES", "abc");
  MongoConf conf;
  conf.MaxDocumentSizeBytes = 7;
  FakeUlvo writer;
  processUlvoEnvVars(writer, writer.Log(), &conf, "VORL_P");
  EXPECT_THAT(lines_,
              HasSubstr("Failed to process environment variables for VORL_P ulvo Fake Ulvo"));
  EXPECT_EQ(conf.MaxDocumentSizeBytes, 7);
  EXPECT_EQ(exit_status_, 0);
}

TEST_F(MongoEnvTest, ReferenceWithoutResolverIsFatal) {
  Set("VORL_P_MONGOURL", "kv://secret/mongo#url");
  MongoConf conf;
  FakeUlvo writer;
  processUlvoEnvVars(writer, writer.Log(), &conf, "VORL_P");
  EXPECT_EQ(exit_status_, 1);
  EXPECT_THAT(lines_, HasSubstr(std::string("Fake Ulvo: ") + kNoKVStoresMessage));
}

class FixedResolver : public kv::resolver::Resolver {
 public:
  base::Error Resolve(const base::Context&, std::string_view, std::string* out) const override {
    *out = "resolved";
    return {};
  }
  base::Error ResolveAll(const base::Context&, std::string_view json,
                         std::string* out) const override {
    std::string s(json);
    const std::string ref = "kv://secret/mongo#url";
    s.replace(s.find(ref), ref.size(), "mongodb://resolved/db");
    *out = s;
    return {};
  }
};

TEST_F(MongoEnvTest, ReferenceIsResolvedThroughTheInstalledResolver) {
  Set("VORL_P_MONGOURL", "kv://secret/mongo#url");
  SetKVResolver(std::make_shared<FixedResolver>());
  MongoConf conf;
  FakeUlvo writer;
  processUlvoEnvVars(writer, writer.Log(), &conf, "VORL_P");
  EXPECT_EQ(exit_status_, 0);
  EXPECT_EQ(conf.Base.MongoURL, "mongodb://resolved/db");
}

TEST_F(MongoEnvTest, LegacyVariablesWarnAndWin) {
  Set("VORL_ZQV_ULVOS_MONGO_META_COLLECTIONNAME", "current");
  Set("ZQV_MONGO_COLLECTIONNAME", "legacy");
  Set("ZQV_MONGO", "bare");
  Set("ZQV_MONGOAGG_COLLECTIONNAME", "other");
  MongoConf conf;
  FakeUlvo writer;
  processUlvoEnvVars(writer, writer.Log(), &conf, "VORL_ZQV_ULVOS_MONGO_META");
  processLegacyUlvoEnvVars(writer, writer.Log(), &conf, kMongoUlvoPrefix,
                           "VORL_ZQV_ULVOS_MONGO_META");
  EXPECT_EQ(conf.CollectionName, "legacy");
  EXPECT_THAT(lines_, HasSubstr("instead: ZQV_MONGO_COLLECTIONNAME -> "
                                "VORL_ZQV_ULVOS_MONGO_META_COLLECTIONNAME"));
  EXPECT_EQ(envVarNamesWithPrefix(kMongoUlvoPrefix),
            std::vector<std::string>{"ZQV_MONGO_COLLECTIONNAME"});
}

TEST_F(MongoEnvTest, LegacyReferenceIsFatalBeforeAnyValueApplies) {
  Set("ZQV_MONGO_MONGOURL", "kv://secret/mongo#url");
  MongoConf conf;
  FakeUlvo writer;
  processLegacyUlvoEnvVars(writer, writer.Log(), &conf, kMongoUlvoPrefix, "R");
  EXPECT_EQ(exit_status_, 1);
  EXPECT_THAT(lines_, HasSubstr("do not support KV references, but one was set in: "
                                "ZQV_MONGO_MONGOURL"));
  EXPECT_EQ(conf.Base.MongoURL, "");
}

TEST(BlurredURLTest, MasksCredentialsOnly) {
  struct Case {
    const char* url;
    const char* want;
  } cases[] = {
      {"mongodb://localhost:27017/db", "mongodb://localhost:27017/db"},
      {"mongodb://user:pass@host:27017/db", "***:***@host:27017/db"},
      {"mongodb+srv://u:a-very-long-password@cluster/db?x=1", "***:***@cluster/db?x=1"},
  };
  for (const auto& c : cases) {
    BaseMongoConf b;
    b.MongoURL = c.url;
    EXPECT_EQ(b.GetBlurredURL(), c.want) << c.url;
  }
}

}  // namespace
}  // namespace norq::analytics::ulvos::mongodb
