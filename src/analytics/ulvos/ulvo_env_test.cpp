#include "analytics/ulvos/ulvo_env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "analytics/logger/log.h"
#include "analytics/ulvos/kafka.h"
#include "analytics/ulvos/mongo_conf.h"
#include "reflect/map.h"
#include "reflect/slice.h"

namespace norq::analytics::ulvos {
namespace {

using ::testing::HasSubstr;

// A writer whose only own answers are its name and prefix setting.
class FakeUlvo : public CommonUlvoConfig {
 public:
  explicit FakeUlvo(std::string prefix = "") : prefix_(std::move(prefix)) {}
  std::string GetEnvPrefix() const override { return prefix_; }
  std::string GetName() const override { return "Fake Ulvo"; }
  base::Error Init(const reflect::Dynamic&) override { return {}; }
  std::unique_ptr<Ulvo> New() const override { return std::make_unique<FakeUlvo>(); }
  base::Error WriteData(const base::Context&, const Batch&) override { return {}; }

 private:
  std::string prefix_;
};

struct Inner {
  std::string Host;
};
NORQ_RECORD(Inner, "ulvos_test", (Host, ""));

struct EnvSettings {
  std::string Name;
  reflect::GoInt Count = 0;
  bool Flag = false;
  reflect::Slice<std::string> Items;
  reflect::Map<std::string, reflect::GoInt> Limits;
  std::string Skipped;
  Inner Nested;
  reflect::Ptr<Inner> Optional;
  std::string Later;
};
NORQ_RECORD(EnvSettings, "ulvos_test", (Name, ""), (Count, ""), (Flag, ""), (Items, ""),
            (Limits, ""), (Skipped, R"(ignored:"true")"), (Nested, ""), (Optional, ""),
            (Later, ""));

// Sets variables for one test and removes them afterwards.
class EnvTest : public ::testing::Test {
 protected:
  void Set(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
    names_.push_back(name);
  }
  void SetUp() override {
    auto& log = analytics::logger::Log();
    log.SetLevel(::norq::logger::Level::kDebug);
    log.SetTerminal(false);
    log.SetOutput([this](std::string_view line) { lines_ += line; });
    log.SetExitFunc([this](int status) { exit_status_ = status; });
  }
  void TearDown() override {
    for (const auto& n : names_) ::unsetenv(n.c_str());
    auto& log = analytics::logger::Log();
    log.SetOutput(nullptr);
    log.SetExitFunc(nullptr);
    SetKVResolver(nullptr);
  }
  std::vector<std::string> names_;
  std::string lines_;
  int exit_status_ = 0;
};

TEST_F(EnvTest, OverlayParsesEachKindAndNamesNestedFields) {
  Set("P_NAME", "svc");
  Set("P_COUNT", "0x10");
  Set("P_FLAG", "T");
  Set("P_ITEMS", "a,b");
  Set("P_LIMITS", "x:1,y:2");
  Set("P_SKIPPED", "no");
  Set("P_NESTED_HOST", "h1");
  EnvSettings s;
  s.Name = "decoded";
  ASSERT_FALSE(OverlayEnvironment("P", &s));
  EXPECT_EQ(s.Name, "svc");
  EXPECT_EQ(s.Count, 16);
  EXPECT_TRUE(s.Flag);
  EXPECT_EQ(std::vector<std::string>(s.Items.begin(), s.Items.end()),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(s.Limits.size(), 2u);
  EXPECT_EQ(s.Skipped, "");
  EXPECT_EQ(s.Nested.Host, "h1");
  // A record pointer gets a record even when nothing sets it.
  EXPECT_NE(s.Optional.get(), nullptr);
}

// Go's strings.TrimSpace decides what is blank, so Unicode white space
// counts as well.
TEST_F(EnvTest, BlankListValueGivesAnEmptyList) {
  for (const char* blank : {"", " \t", "\u00a0"}) {
    Set("P_ITEMS", blank);
    EnvSettings s;
    s.Items = reflect::Slice<std::string>{"decoded"};
    ASSERT_FALSE(OverlayEnvironment("P", &s)) << blank;
    EXPECT_TRUE(s.Items.empty()) << blank;
    EXPECT_FALSE(s.Items.IsNil()) << blank;
  }
}

// Names are upper-cased as Go's strings.ToUpper does, beyond ASCII too.
TEST_F(EnvTest, PrefixIsUpperCasedWithUnicodeRules) {
  Set("\u00c9T\u00c9_NAME", "summer");
  EnvSettings s;
  ASSERT_FALSE(OverlayEnvironment("\u00e9t\u00e9", &s));
  EXPECT_EQ(s.Name, "summer");
}

TEST_F(EnvTest, BadValuesStopTheWalkAndKeepEarlierFields) {
  struct Case {
    const char* var;
    const char* value;
    const char* want;
  } cases[] = {
      {"P_COUNT", "abc", "assigning P_COUNT to Count: converting 'abc' to type int"},
      {"P_FLAG", "yes", "converting 'yes' to type bool"},
      {"P_LIMITS", "x=1", "invalid map item: \"x=1\""},
  };
  for (const auto& c : cases) {
    Set("P_NAME", "new");
    Set(c.var, c.value);
    Set("P_LATER", "late");
    EnvSettings s;
    base::Error err = OverlayEnvironment("P", &s);
    ASSERT_TRUE(err) << c.var;
    EXPECT_THAT(err.Message(), HasSubstr(c.want));
    EXPECT_EQ(s.Name, "new");
    EXPECT_EQ(s.Later, "") << "fields after the bad one stay untouched";
    ::unsetenv(c.var);
  }
}

TEST_F(EnvTest, MongoSettingsUseFieldNamesAndTheBareDeploymentName) {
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

TEST_F(EnvTest, InterfaceFieldIsNotReadAndTheWalkGoesOn) {
  Set("VORL_ZQV_ULVOS_KAFKA_META_TIMEOUT", "5s");
  Set("VORL_ZQV_ULVOS_KAFKA_META_COMPRESSED", "true");
  Set("VORL_ZQV_ULVOS_KAFKA_META_BATCHBYTES", "512");
  KafkaConf conf;
  ASSERT_FALSE(OverlayEnvironment(kKafkaUlvoDefaultEnv, &conf));
  EXPECT_TRUE(conf.Timeout.IsNil());
  EXPECT_TRUE(conf.Compressed);
  EXPECT_EQ(conf.BatchBytes, 512);
}

TEST_F(EnvTest, ProcessUsesTheWritersPrefixAndLogsIt) {
  Set("OTHER_MONGOURL", "mongodb://other/db");
  Set("VORL_ZQV_ULVOS_MONGO_META_MONGOURL", "mongodb://default/db");
  MongoConf conf;
  FakeUlvo writer("OTHER");
  processUlvoEnvVars(writer, writer.Log(), &conf, "VORL_ZQV_ULVOS_MONGO_META");
  EXPECT_EQ(conf.Base.MongoURL, "mongodb://other/db");
  EXPECT_THAT(lines_, HasSubstr("Checking Fake Ulvo env variables with prefix OTHER"));
  EXPECT_EQ(exit_status_, 0);
}

TEST_F(EnvTest, BadValueIsLoggedAndInitGoesOn) {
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

TEST_F(EnvTest, ReferenceWithoutResolverIsFatal) {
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

TEST_F(EnvTest, ReferenceIsResolvedThroughTheInstalledResolver) {
  Set("VORL_P_MONGOURL", "kv://secret/mongo#url");
  SetKVResolver(std::make_shared<FixedResolver>());
  MongoConf conf;
  FakeUlvo writer;
  processUlvoEnvVars(writer, writer.Log(), &conf, "VORL_P");
  EXPECT_EQ(exit_status_, 0);
  EXPECT_EQ(conf.Base.MongoURL, "mongodb://resolved/db");
}

TEST_F(EnvTest, LegacyVariablesWarnAndWin) {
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

TEST_F(EnvTest, LegacyReferenceIsFatalBeforeAnyValueApplies) {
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
}  // namespace norq::analytics::ulvos
