#include "drask/viewer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/kesp_config.h"
#include "config/load_defaults.h"
#include "encoding/json/decode.h"

namespace norq::drask {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// A configuration holding a value in every hidden field, of every kind.
config::KespConfig SecretConfig() {
  config::KespConfig c;
  config::loadDefaultValues(&c);
  c.Security.Secret = "zqx-admin-secret";
  c.Security.PrivateCertificateEncodingSecret = "zqx-cert-secret";
  c.Storage.Password = "zqx-redis-password";
  c.Storage.SentinelPassword = "zqx-sentinel";
  c.Storage.Addrs = {"zqx-addr-1:6379", "zqx-addr-2:6379"};
  c.Storage.CAFile = "/zqx/ca.pem";
  c.Storage.CertFile = "/zqx/cert.pem";
  c.Storage.KeyFile = "/zqx/key.pem";
  c.Storage.Hosts["redis_1"] = "6379";
  c.AnalyticsStorage.Password = "zqx-analytics-password";
  c.AnalyticsConfig.MongoURL = "mongodb://user:zqx-mongo@host/db";
  c.AnalyticsConfig.ConnectionString = "postgres://zqx-pg";
  c.AnalyticsConfig.MongoSSLCAFile = "/zqx/mongo-ca.pem";
  c.AnalyticsConfig.MongoSSLPEMKeyfile = "/zqx/mongo-key.pem";
  c.ServerOptions.Certificate.CertFile = "/zqx/rpc-cert.pem";
  c.ServerOptions.Certificate.KeyFile = "/zqx/rpc-key.pem";
  c.ServerOptions.SSLCertificates = {"zqx-cert-id"};
  c.HTTPServerOptions.SSLCertificates = {"zqx-http-cert-id"};
  c.KV.Stores["vault"].Type = kv::ProviderType("hashicorp_vault");
  c.KV.Stores["vault"].Config = encoding::json::RawMessage(R"({"token":"zqx-vault-token"})");
  c.AggregatesIgnoreTags = {"a", "b"};
  return c;
}

std::shared_ptr<Viewer> MakeViewer(const config::KespConfig& c) {
  Config settings = ConfigOf(c);
  auto [v, err] = New(&settings, "VORL_NORQ_");
  EXPECT_FALSE(err) << err.Message();
  return v;
}

httphandler::Request Query(const std::string& name, const std::string& value) {
  httphandler::Request r;
  r.query[name] = value;
  return r;
}

TEST(Viewer, NoAnswerHoldsASecret) {
  const config::KespConfig c = SecretConfig();
  auto v = MakeViewer(c);
  const std::string whole = v->ConfigHandler({}).body;
  std::string envs = v->EnvsHandler({}).body;
  for (const std::string& e : v->ParseEnvs()) envs += e;
  for (const std::string* body : std::vector<const std::string*>{&whole, &envs}) {
    EXPECT_THAT(*body, Not(HasSubstr("zqx"))) << *body;
  }
  EXPECT_THAT(whole, HasSubstr(R"("kv":{"stores":null})"));
  EXPECT_THAT(whole, HasSubstr(R"("secret":"*REDACTED*")"));
  EXPECT_THAT(whole, HasSubstr(R"("addrs":null)"));
  EXPECT_THAT(whole, HasSubstr(R"("ssl_certificates":null)"));
  EXPECT_EQ(whole.back(), '\n');
  // The record handed in is untouched.
  EXPECT_EQ(c.Security.Secret, "zqx-admin-secret");
  EXPECT_EQ(c.Storage.Addrs.size(), 2u);
  EXPECT_EQ(c.KV.Stores.size(), 1u);
}

TEST(Viewer, EmptyHiddenTextStaysEmpty) {
  config::KespConfig c;
  config::loadDefaultValues(&c);
  c.Security.Secret.clear();
  auto v = MakeViewer(c);
  EXPECT_THAT(v->ConfigHandler({}).body, HasSubstr(R"("secret":"")"));
  EXPECT_THAT(v->ParseEnvs(), Contains("VORL_NORQ_SECURITY_SECRET=''"));
}

TEST(Viewer, ConfigFieldLookups) {
  auto v = MakeViewer(SecretConfig());
  struct Case {
    std::string field;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"listen_port", 200,
       R"({"config_field":"listen_port","env":"VORL_NORQ_LISTENPORT","value":"9090","obfuscated":false})"
       "\n"},
      {"storage.password", 200,
       R"({"config_field":"storage.password","env":"VORL_NORQ_STORAGE_PASSWORD","value":"*REDACTED*","obfuscated":true})"
       "\n"},
      {"aggregates_ignore_tags", 200,
       R"({"config_field":"aggregates_ignore_tags","env":"VORL_NORQ_AGGREGATESIGNORETAGS","value":"[a b]","obfuscated":false})"
       "\n"},
      {"storage.addrs", 200,
       R"({"config_field":"storage.addrs","env":"VORL_NORQ_STORAGE_ADDRS","value":"[]","obfuscated":true})"
       "\n"},
      {"storage.hosts.redis_1", 200,
       R"({"config_field":"storage.hosts.redis_1","env":"VORL_NORQ_STORAGE_HOSTS_REDIS1","value":"6379","obfuscated":false})"
       "\n"},
      {"storage", 404, "{\"error\":\"field not found\"}\n"},
      {"storage.hosts", 404, "{\"error\":\"field not found\"}\n"},
      {"no_such_field", 404, "{\"error\":\"field not found\"}\n"},
      {"LISTEN_PORT", 404, "{\"error\":\"field not found\"}\n"},
  };
  for (const Case& c : cases) {
    httphandler::Response r = v->ConfigHandler(Query("field", c.field));
    EXPECT_EQ(r.status, c.status) << c.field;
    EXPECT_EQ(r.body, c.body) << c.field;
    EXPECT_EQ(r.content_type, "application/json");
  }
}

TEST(Viewer, EnvNamesComeFromJSONKeys) {
  auto v = MakeViewer(SecretConfig());
  struct Case {
    std::string env;
    int status;
    std::string config_field;  // of the answer when found
  };
  const Case cases[] = {
      {"VORL_NORQ_ANALYTICS_TYPE", 200, "analytics.type"},
      {"VORL_NORQ_ANALYTICSCONFIG_TYPE", 404, ""},
      {"VORL_NORQ_SYNCWORKERCONFIG_ENABLED", 200, "sync_worker_config.enabled"},
      {"VORL_NORQ_SYNCWORKER_ENABLED", 404, ""},
      {"VORL_NORQ_ENABLEHTTPPROFILER", 200, "enable_http_profiler"},
      {"VORL_NORQ_HTTPPROFILE", 404, ""},
      {"VORL_NORQ_SERVEROPTIONS_SSLCIPHERS", 200, "server_options.ssl_ciphers"},
      {"VORL_NORQ_HTTPSERVEROPTIONS_SSLCIPHERS", 200, "http_server_options.ssl_ciphers"},
      {"VORL_NORQ_STORAGE_OPTIMISATIONMAXIDLE", 200, "storage.optimisation_max_idle"},
      {"VORL_NORQ_ANALYTICSSTORAGE_OPTIMISATIONMAXACTIVE", 200,
       "analytics_storage.optimisation_max_active"},
      {"VORL_NORQ_DONTSTOREAGGREGATE", 200, "dont_store_aggregate"},
      {"VORL_NORQ_ORGSESSIONEXPIRATION", 200, "org_session_expiration"},
      {"VORL_NORQ_ENABLESEPARATEANALYTICSSTORE", 200, "enable_separate_analytics_store"},
      {"VORL_NORQ_STORAGE_HOSTS_REDIS1", 200, "storage.hosts.redis_1"},
      {"vorl_norq_listenport", 404, ""},
  };
  for (const Case& c : cases) {
    httphandler::Response r = v->EnvsHandler(Query("env", c.env));
    EXPECT_EQ(r.status, c.status) << c.env;
    if (c.status == 404) {
      EXPECT_EQ(r.body, "{\"error\":\"environment variable not found\"}\n");
    } else {
      EXPECT_THAT(r.body, HasSubstr("\"config_field\":\"" + c.config_field + "\"")) << r.body;
      EXPECT_THAT(r.body, HasSubstr("\"env\":\"" + c.env + "\""));
    }
  }
}

TEST(Viewer, ParseEnvsListsPlainFieldsAndMapItems) {
  auto v = MakeViewer(SecretConfig());
  const std::vector<std::string> envs = v->ParseEnvs();
  EXPECT_THAT(envs, Contains("VORL_NORQ_LISTENPORT=9090"));
  EXPECT_THAT(envs, Contains("VORL_NORQ_SECURITY_SECRET=*REDACTED*"));
  EXPECT_THAT(envs, Contains("VORL_NORQ_STORAGE_ADDRS=[]"));
  EXPECT_THAT(envs, Contains("VORL_NORQ_STORAGE_HOSTS_REDIS1=6379"));
  EXPECT_THAT(envs, Contains("VORL_NORQ_AGGREGATESIGNORETAGS=[a b]"));
  for (const std::string& e : envs) EXPECT_EQ(e.rfind("VORL_NORQ_KV", 0), std::string::npos) << e;
  // The JSON list is the same texts.
  reflect::Slice<std::string> decoded;
  ASSERT_FALSE(encoding::json::Unmarshal(v->EnvsHandler({}).body, &decoded));
  EXPECT_EQ(std::vector<std::string>(decoded.begin(), decoded.end()), envs);
}

struct Inner {
  std::string Token;
  int64_t Count = 0;
};
NORQ_RECORD(Inner, "drasktest", (Token, R"(json:"token" drask:"OBFUSCATE")"),
            (Count, R"(json:"count")"));

struct Outer {
  std::string Name;
  std::string Html;
  Inner Nested;
  Inner Hidden;
  reflect::Map<std::string, Inner> Items;
  reflect::Map<std::string, std::string> Labels;
  reflect::Slice<int64_t> Numbers;
  bool Flag = false;
};
NORQ_RECORD(Outer, "drasktest", (Name, R"(json:"name,omitempty")"), (Html, R"(json:"html")"),
            (Nested, R"(json:"nested")"), (Hidden, R"(json:"hidden" drask:"obfuscate")"),
            (Items, R"(json:"items")"), (Labels, R"(json:"labels" drask:"obfuscate")"),
            (Numbers, R"(json:"numbers" drask:"obfuscate")"), (Flag, R"(json:"flag")"));

TEST(Redact, MarksOfEveryKind) {
  Outer o;
  o.Name = "n";
  o.Html = "<a&b>";
  o.Nested = {"tok", 3};
  o.Hidden = {"tok2", 4};
  o.Items["one"] = {"tok3", 5};
  o.Labels["l"] = "v";
  o.Numbers = {1, 2};
  Config settings = ConfigOf(o);
  auto [v, err] = New(&settings, "P_");
  ASSERT_FALSE(err);
  EXPECT_EQ(
      v->ConfigHandler({}).body,
      R"({"name":"n","html":"\u003ca\u0026b\u003e","nested":{"token":"*REDACTED*","count":3},)"
      R"("hidden":{"token":"","count":0},"items":{"one":{"token":"*REDACTED*","count":5}},)"
      R"("labels":null,"numbers":null,"flag":false})"
      "\n");
  // The mark is matched without case for redaction, exactly for the flag.
  EXPECT_EQ(
      v->ConfigHandler(Query("field", "nested.token")).body,
      R"({"config_field":"nested.token","env":"P_NESTED_TOKEN","value":"*REDACTED*","obfuscated":false})"
      "\n");
  EXPECT_EQ(
      v->ConfigHandler(Query("field", "html")).body,
      R"({"config_field":"html","env":"P_HTML","value":"\u003ca\u0026b\u003e","obfuscated":false})"
      "\n");
  // Record items of a map list their own fields under the item's key.
  EXPECT_EQ(v->EnvsHandler(Query("env", "P_ITEMS_ONE_COUNT")).status, 200);
  EXPECT_EQ(o.Items["one"].Token, "tok3");
}

TEST(New, Errors) {
  EXPECT_EQ(New(nullptr, "P_").second, ErrNilConfig);
  Config empty;
  EXPECT_EQ(New(&empty, "P_").second, ErrEmptyStruct);
  int64_t n = 0;
  Config number = ConfigOf(n);
  EXPECT_EQ(New(&number, "P_").second, ErrInvalidObjectType);
}

TEST(EnvVar, PrintsEnvAndValue) {
  auto v = MakeViewer(SecretConfig());
  EXPECT_EQ(v->JSONNotation("VORL_NORQ_LISTENPORT").String(), "VORL_NORQ_LISTENPORT:9090");
  EXPECT_EQ(v->JSONNotation("nope").Env, "");
}

}  // namespace
}  // namespace norq::drask
