#include "analytics/ulvos/exporters/elasticsearch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "analytics/analytics_record.h"
#include "analytics/ulvos/exporters/testing_gate.h"
#include "analytics/ulvos/testing_log_capture.h"
#include "httpclient/testing_http_server.h"

namespace norq::analytics::ulvos::exporters {
namespace {

using reflect::Dynamic;

AnalyticsRecord EsRecord(const std::string& method, const std::string& path) {
  AnalyticsRecord r;
  r.Method = method;
  r.Path = path;
  r.ResponseCode = 200;
  r.APIID = "api1";
  r.RawRequest = "R0VU";  // "GET"
  r.TimeStamp = base::Time::Unix(1700000000, 123000000);
  return r;
}

AnalyticsRecord MCP() {
  AnalyticsRecord r = EsRecord("POST", "/mcp");
  r.MCPStats.IsMCP = true;
  r.MCPStats.JSONRPCMethod = "tools/call";
  return r;
}

class ElasticsearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    esConnectAttempts = 2;
    esConnectWait = base::kMillisecond * 10;
    esClock = [] {
      return base::Time::FromCivil(2024, 5, 17, 12, 0, 0, 0, 0, base::Time::Zone::kUTC, "UTC");
    };
  }
  void TearDown() override {
    esConnectAttempts = 5;
    esConnectWait = base::kSecond * 5;
    esClock = [] { return base::Time::Now(); };
  }
  Dynamic::Object Settings(const std::string& version) {
    Dynamic::Object conf;
    conf["elasticsearch_url"] = Dynamic::Of(es_.URL());
    if (!version.empty()) conf["version"] = Dynamic::Of(version);
    return conf;
  }
  // The requests after the start-up ping.
  std::vector<httpclient::testing::HTTPRequest> Writes() {
    auto all = es_.Requests();
    return std::vector<httpclient::testing::HTTPRequest>(all.begin() + 1, all.end());
  }

  testing::LogCapture log_;
  httpclient::testing::HTTPServer es_;
};

TEST_F(ElasticsearchTest, BulkDocumentsPerVersion) {
  for (const char* version : {"3", "5", "6", "7"}) {
    SCOPED_TRACE(version);
    httpclient::testing::HTTPServer es;
    es.SetStatus(200, R"({"errors":false,"items":[]})");
    ElasticsearchUlvo w;
    Dynamic::Object conf;
    conf["elasticsearch_url"] = Dynamic::Of(es.URL());
    conf["version"] = Dynamic::Of(std::string(version));
    conf["mcp_index_name"] = Dynamic::Of(std::string("mcp_idx"));
    conf["rolling_index"] = Dynamic::Of(true);
    ASSERT_FALSE(w.Init(Dynamic::Of(conf)));
    ASSERT_FALSE(
        w.WriteData(base::Context(), {Dynamic::Of(EsRecord("GET", "/a")), Dynamic::Of(MCP()),
                                      Dynamic::Of(std::string("junk"))}));
    ASSERT_FALSE(w.Shutdown());
    auto reqs = es.Requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].target, "/_bulk");
    const std::string type = std::string(version) == "7" ? "" : R"(,"_type":"vorl_analytics")";
    const std::string want =
        R"({"index":{"_index":"vorl_analytics-2024.05.17")" + type + "}}\n" +
        R"({"@timestamp":"2023-11-14T22:13:20.123Z","http_method":"GET","request_uri":"/a",)"
        R"("request_uri_full":"","response_code":200,"ip_address":"","api_key":"","api_version":"",)"
        R"("api_name":"","api_id":"api1","org_id":"","oauth_id":"","request_time_ms":0,"alias":"",)"
        R"("content_length":0,"tags":null})"
        "\n" +
        R"({"index":{"_index":"mcp_idx-2024.05.17")" + type + "}}\n";
    EXPECT_EQ(reqs[1].body.substr(0, want.size()), want);
    EXPECT_NE(reqs[1].body.find(R"("mcp_method":"tools/call")"), std::string::npos);
    EXPECT_TRUE(log_.Has("Purged 2 records")) << log_.Text();
    EXPECT_TRUE(log_.Has("Error while writing junk: data not of type analytics.AnalyticsRecord"));
  }
  EXPECT_FALSE(log_.Has("Version not specified"));
}

TEST_F(ElasticsearchTest, DirectWritesWithIdsAndAuthentication) {
  ElasticsearchUlvo w;
  auto conf = Settings("7");
  conf["disable_bulk"] = Dynamic::Of(true);
  conf["generate_id"] = Dynamic::Of(true);
  conf["mcp_index_name"] = Dynamic::Of(std::string("mcp_idx"));
  conf["extended_stats"] = Dynamic::Of(true);
  conf["decode_base64"] = Dynamic::Of(true);
  conf["auth_api_key_id"] = Dynamic::Of(std::string("id"));
  conf["auth_api_key"] = Dynamic::Of(std::string("key"));
  conf["auth_basic_username"] = Dynamic::Of(std::string("user"));
  conf["auth_basic_password"] = Dynamic::Of(std::string("pass"));
  ASSERT_FALSE(w.Init(Dynamic::Of(conf)));
  ASSERT_FALSE(
      w.WriteData(base::Context(), {Dynamic::Of(EsRecord("GET", "/x")), Dynamic::Of(MCP())}));
  auto reqs = Writes();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "PUT");
  // MCP records go to the general index in direct mode.
  for (const auto& r : reqs) {
    EXPECT_EQ(r.target.rfind("/vorl_analytics/_doc/", 0), 0u) << r.target;
    EXPECT_EQ(r.target.size(), std::string("/vorl_analytics/_doc/").size() + 16) << r.target;
    EXPECT_NE(r.headers.find("Authorization: ApiKey aWQ6a2V5"), std::string::npos) << r.headers;
    EXPECT_EQ(r.headers.find("Basic"), std::string::npos);
  }
  EXPECT_NE(reqs[0].body.find(R"("raw_request":"GET")"), std::string::npos) << reqs[0].body;
  EXPECT_TRUE(log_.Has("Purged 2 records...")) << log_.Text();

  // A refused index request is logged and returned.
  es_.SetStatus(400);
  base::Error err = w.WriteData(base::Context(), {Dynamic::Of(EsRecord("GET", "/y"))});
  EXPECT_EQ(err.Message().rfind("elasticsearch: 1 of 1 records not indexed: ", 0), 0u)
      << err.Message();
}

TEST_F(ElasticsearchTest, IdsSeparateTheirFields) {
  std::string doc, id1, id2, id3;
  getMapping(false, true, false, EsRecord("GET", "/x"), &doc, &id1);
  getMapping(false, true, false, EsRecord("GET", "/x"), &doc, &id2);
  getMapping(false, true, false, EsRecord("GE", "T/x"), &doc, &id3);
  EXPECT_EQ(id1, id2);
  EXPECT_NE(id1, id3);
  EXPECT_EQ(id1.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(id1.size(), 16u);
  EXPECT_EQ(doc.find("raw_request"), std::string::npos);
  EXPECT_EQ(doc.find("mcp_method"), std::string::npos);
  getMapping(false, false, false, EsRecord("GET", "/x"), &doc, &id1);
  EXPECT_TRUE(id1.empty());
}

// The paths of the documents of a bulk body, in order.
std::vector<std::string> EsBulkPaths(const std::string& body) {
  std::vector<std::string> out;
  for (size_t at = 0; (at = body.find(R"("request_uri":")", at)) != std::string::npos;) {
    at += 15;
    out.push_back(body.substr(at, body.find('"', at) - at));
  }
  return out;
}

httpclient::testing::HTTPAnswer EsJSON(std::string body) {
  httpclient::testing::HTTPAnswer a;
  a.body = std::move(body);
  return a;
}

// A cluster that refuses the document of "/a" once with 429, quoting the
// record's key in its reason as clusters quote field values.
httpclient::testing::HTTPAnswer EsRefuseOnce(const httpclient::testing::HTTPRequest& r,
                                             int* tries) {
  if (r.target != "/_bulk") return EsJSON("{}");
  std::string items;
  bool errors = false;
  for (const std::string& path : EsBulkPaths(r.body)) {
    if (!items.empty()) items += ",";
    if (path == "/a" && (*tries)++ == 0) {
      errors = true;
      items += R"({"index":{"status":429,"error":{"type":"es_rejected_execution_exception",)"
               R"("reason":"rejected: api_key [secret-api-key]"}}})";
    } else {
      items += R"({"index":{"status":201}})";
    }
  }
  return EsJSON(std::string(R"({"errors":)") + (errors ? "true" : "false") + R"(,"items":[)" +
                items + "]}");
}

TEST_F(ElasticsearchTest, ItemsRefusedForNowAreSentAgainFromVersion6) {
  for (const char* version : {"3", "5", "6", "7"}) {
    SCOPED_TRACE(version);
    testing::LogCapture log;
    httpclient::testing::HTTPServer es;
    int tries = 0;
    es.Handle([&](const httpclient::testing::HTTPRequest& r) { return EsRefuseOnce(r, &tries); });
    ElasticsearchUlvo w;
    Dynamic::Object conf;
    conf["elasticsearch_url"] = Dynamic::Of(es.URL());
    conf["version"] = Dynamic::Of(std::string(version));
    ASSERT_FALSE(w.Init(Dynamic::Of(conf)));
    AnalyticsRecord a = EsRecord("GET", "/a");
    a.APIKey = "secret-api-key";
    ASSERT_FALSE(
        w.WriteData(base::Context(), {Dynamic::Of(a), Dynamic::Of(EsRecord("GET", "/b"))}));
    base::Error err = w.Shutdown();
    std::vector<std::vector<std::string>> bulks;
    for (const auto& r : es.Requests()) {
      if (r.target == "/_bulk") bulks.push_back(EsBulkPaths(r.body));
    }
    if (std::string(version) >= "6") {
      EXPECT_FALSE(err) << err.Message();
      EXPECT_EQ(bulks, (std::vector<std::vector<std::string>>{{"/a", "/b"}, {"/a"}}));
      EXPECT_TRUE(log.Has("Purged 2 records")) << log.Text();
    } else {
      EXPECT_EQ(err.Message(),
                "bulk: 1 of 2 items failed: es_rejected_execution_exception (status 429)");
      EXPECT_EQ(bulks, (std::vector<std::vector<std::string>>{{"/a", "/b"}}));
      EXPECT_TRUE(log.Has("Error Purging 2 records")) << log.Text();
    }
    EXPECT_FALSE(log.Has("secret-api-key")) << log.Text();
  }
}

// The records of a failed write are named by API, organisation and path in
// the log, never by their key or raw messages, whether the cluster refuses
// a direct write or stalls the bulk commits past the caller's deadline.
TEST_F(ElasticsearchTest, FailuresAreLoggedWithoutKeysOrRawMessages) {
  AnalyticsRecord r = EsRecord("GET", "/x");
  r.OrgID = "org-7";
  r.APIKey = "secret-api-key";
  r.RawRequest = "R0VUIC8gSFRUUC8xLjENCkF1dGhvcml6YXRpb246IEJlYXJlciByYXctdG9rZW4NCg0K";
  const auto noSecrets = [&](const std::string& text) {
    for (const char* secret : {"secret-api-key", "raw-token", "R0VUIC8g", "Authorization"}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
    }
  };
  {
    SCOPED_TRACE("direct write refused");
    ElasticsearchUlvo w;
    auto conf = Settings("7");
    conf["disable_bulk"] = Dynamic::Of(true);
    conf["extended_stats"] = Dynamic::Of(true);
    conf["decode_base64"] = Dynamic::Of(true);
    ASSERT_FALSE(w.Init(Dynamic::Of(conf)));
    es_.SetStatus(400);
    EXPECT_EQ(w.WriteData(base::Context(), {Dynamic::Of(r)}).Message(),
              "elasticsearch: 1 of 1 records not indexed: elastic: POST /vorl_analytics/_doc "
              "answered status 400");
    EXPECT_TRUE(log_.Has("Error while writing record: elastic: POST")) << log_.Text();
    EXPECT_TRUE(log_.Has("org_id=org-7")) << log_.Text();
    EXPECT_TRUE(log_.Has("api_id=api1")) << log_.Text();
    noSecrets(log_.Text());
  }
  {
    SCOPED_TRACE("bulk commits stalled");
    testing::LogCapture log;
    testing::Gate gate;
    httpclient::testing::HTTPServer es;
    es.Handle([&](const httpclient::testing::HTTPRequest& q) {
      if (q.target == "/_bulk") gate.Pass();
      return EsJSON(R"({"errors":false,"items":[]})");
    });
    ElasticsearchUlvo w;
    Dynamic::Object conf;
    conf["elasticsearch_url"] = Dynamic::Of(es.URL());
    conf["version"] = Dynamic::Of(std::string("7"));
    conf["extended_stats"] = Dynamic::Of(true);
    conf["bulk_config"] = Dynamic::Of(Dynamic::Object{{"bulk_actions", Dynamic::Of(int64_t(1))}});
    ASSERT_FALSE(w.Init(Dynamic::Of(conf)));
    auto [ctx, cancel] = base::WithTimeout(base::Background(), base::kMillisecond * 200);
    const auto start = std::chrono::steady_clock::now();
    base::Error err = w.WriteData(ctx, Batch(5, Dynamic::Of(r)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    gate.Open();
    // One request is committed, one waits for the worker, one is being
    // filled: the other two are refused.
    EXPECT_EQ(err.Message(), "elasticsearch: 2 of 5 records not queued: context deadline exceeded");
    EXPECT_FALSE(w.Shutdown());
    size_t committed = 0;
    for (const auto& q : es.Requests()) {
      if (q.target == "/_bulk") committed += EsBulkPaths(q.body).size();
    }
    EXPECT_EQ(committed, 3u);
    EXPECT_TRUE(log.Has("Error while writing record: context deadline exceeded")) << log.Text();
    noSecrets(log.Text());
  }
}

// With use_sniffing the configured URL only serves to find the nodes: the
// writes go to the addresses the cluster lists, and an address that names
// more than a host and a port is passed over.
TEST_F(ElasticsearchTest, SniffingWritesToTheListedNodes) {
  httpclient::testing::HTTPServer node;
  node.SetStatus(200, R"({"errors":false,"items":[]})");
  const std::string nodeAddr = node.URL().substr(std::string("http://").size());
  es_.Route("GET /_nodes/http", 200,
            R"({"nodes":{"n1":{"http":{"publish_address":"es-2/)" + nodeAddr +
                R"("}},"n2":{"name":"no http"},"n3":{"http":{"publish_address":"x@evil:1/p"}}}})");
  ElasticsearchUlvo w;
  auto conf = Settings("7");
  conf["use_sniffing"] = Dynamic::Of(true);
  ASSERT_FALSE(w.Init(Dynamic::Of(conf)));
  ASSERT_FALSE(w.WriteData(base::Context(), {Dynamic::Of(EsRecord("GET", "/a"))}));
  ASSERT_FALSE(w.Shutdown());
  ASSERT_EQ(es_.Requests().size(), 1u);
  EXPECT_EQ(es_.Requests()[0].target, "/_nodes/http");
  std::vector<std::string> targets;
  for (const auto& r : node.Requests()) targets.push_back(r.method + " " + r.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"GET /", "POST /_bulk"}));

  httpclient::testing::HTTPServer empty;
  empty.SetStatus(200, R"({"nodes":{}})");
  ElasticsearchUlvo none;
  conf["elasticsearch_url"] = Dynamic::Of(empty.URL());
  EXPECT_EQ(none.Init(Dynamic::Of(conf)).Message(),
            "elasticsearch: no connection after 2 attempts: no Elasticsearch node available");
  EXPECT_TRUE(log_.Has("Elasticsearch connection failed: no Elasticsearch node available"));

  struct Case {
    const char* published;
    const char* address;
  } cases[] = {
      {"10.0.0.5:9200", "10.0.0.5:9200"},
      {"es-1/10.0.0.5:9200", "10.0.0.5:9200"},
      {"inet[/10.0.0.5:9200]", "10.0.0.5:9200"},
      {"[::1]:9200", "[::1]:9200"},
      {"u:p@h:9200", ""},
      {"h:9200?x", ""},
      {"h", ""},
      {"h:", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(esNodeAddress(c.published), c.address) << c.published;
}

// use_ssl checks the files with the shared TLS helper on every try to
// connect: its errors fail the try before any request goes out, and its
// warnings are logged.
TEST_F(ElasticsearchTest, TLSFilesAreCheckedBeforeConnecting) {
  const std::string noPEM = ::testing::TempDir() + "es_no_pem.txt";
  { std::ofstream(noPEM) << "no certificate here"; }
  struct Case {
    const char* name;
    Dynamic::Object tls;
    std::string error;  // after "failed to configure TLS for Elasticsearch connection: "
  } cases[] = {
      {"a CA file without certificates",
       {{"ssl_ca_file", Dynamic::Of(noPEM)}},
       "failed to parse CA certificate from file \"" + noPEM + "\": invalid PEM data"},
      {"a missing CA file",
       {{"ssl_ca_file", Dynamic::Of(std::string("/nonexistent/ca.pem"))}},
       "failed to read CA certificate file \"/nonexistent/ca.pem\": open /nonexistent/ca.pem: No "
       "such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    httpclient::testing::HTTPServer es;
    Dynamic::Object conf = c.tls;
    conf["elasticsearch_url"] = Dynamic::Of(es.URL());
    conf["version"] = Dynamic::Of(std::string("7"));
    conf["use_ssl"] = Dynamic::Of(true);
    ElasticsearchUlvo w;
    const std::string want = "failed to configure TLS for Elasticsearch connection: " + c.error;
    EXPECT_EQ(w.Init(Dynamic::Of(conf)).Message(),
              "elasticsearch: no connection after 2 attempts: " + want);
    // The log quotes the message: the file name's quotes are escaped.
    EXPECT_TRUE(log_.Has("Elasticsearch connection failed: " + want.substr(0, want.find('"'))))
        << log_.Text();
    EXPECT_TRUE(es.Requests().empty());
  }
  ElasticsearchUlvo w;
  auto conf = Settings("7");
  conf["use_ssl"] = Dynamic::Of(true);
  conf["ssl_insecure_skip_verify"] = Dynamic::Of(true);
  conf["ssl_cert_file"] = Dynamic::Of(noPEM);
  ASSERT_FALSE(w.Init(Dynamic::Of(conf)));
  EXPECT_TRUE(
      log_.Has("Only one of ssl_cert_file and ssl_key_file configuration option is set, "
               "you should set both to enable mTLS."))
      << log_.Text();
  EXPECT_TRUE(log_.Has(
      "ssl_insecure_skip_verify is set to true. Server certificate validation will be skipped."));
}

TEST_F(ElasticsearchTest, StartUpChecks) {
  {
    ElasticsearchUlvo w;
    ASSERT_FALSE(w.Init(Dynamic::Of(Settings(""))));
    EXPECT_EQ(w.Conf()->Version, "3");
    EXPECT_TRUE(log_.Has("Version not specified, defaulting to 3.")) << log_.Text();
  }
  for (const char* bad : {"4", "7.1"}) {
    ElasticsearchUlvo w;
    EXPECT_TRUE(w.Init(Dynamic::Of(Settings(bad))));
    EXPECT_EQ(log_.ExitStatus(), 1);
    EXPECT_TRUE(log_.Has("Invalid version: Only 3, 5, 6, 7 are valid values for this field"));
  }
  // An unreachable cluster fails start-up after the bounded attempts.
  ElasticsearchUlvo w;
  Dynamic::Object conf;
  conf["elasticsearch_url"] = Dynamic::Of(std::string("http://user:secret@127.0.0.1:1"));
  conf["version"] = Dynamic::Of(std::string("7"));
  base::Error err = w.Init(Dynamic::Of(conf));
  EXPECT_EQ(err.Message().rfind("elasticsearch: no connection after 2 attempts: ", 0), 0u)
      << err.Message();
  EXPECT_TRUE(log_.Has("Elasticsearch URL: http://***:***@127.0.0.1:1")) << log_.Text();
  EXPECT_FALSE(log_.Has("secret")) << log_.Text();
  EXPECT_EQ(blurESURLs("http://a:b@h1:9200,http://h2:9200,https://u@h3"),
            "http://***:***@h1:9200,http://h2:9200,https://***@h3");
}

// The test CA of the test services and the certificates it signed.
std::string ESTestTLSDir() {
  const char* state = std::getenv("NORQ_TEST_STATE");
  return state && *state ? std::string(state) + "/tls/" : "";
}

// The exporter over HTTPS: the CA file decides which servers are trusted,
// skipping verification trusts any, and a server that asks for a client
// certificate gets the configured one. The API key stays in force.
TEST_F(ElasticsearchTest, TLS) {
  const std::string dir = ESTestTLSDir();
  if (dir.empty()) {
    if (std::getenv("NORQ_TEST_REQUIRE_SERVICES")) FAIL() << "test services are not set";
    GTEST_SKIP() << "NORQ_TEST_STATE is not set";
  }
  esConnectAttempts = 1;
  const httpclient::testing::TLSFiles server{dir + "server.crt", dir + "server.key", ""};
  const httpclient::testing::TLSFiles mutual{dir + "server.crt", dir + "server.key",
                                             dir + "ca.crt"};
  struct Case {
    const char* name;
    httpclient::testing::TLSFiles listener;
    Dynamic::Object tls;
    bool ok;
  } cases[] = {
      {"trusted by the CA file", server, {{"ssl_ca_file", Dynamic::Of(dir + "ca.crt")}}, true},
      {"system roots do not know the test CA", server, {}, false},
      {"verification skipped", server, {{"ssl_insecure_skip_verify", Dynamic::Of(true)}}, true},
      {"client certificate given",
       mutual,
       {{"ssl_ca_file", Dynamic::Of(dir + "ca.crt")},
        {"ssl_cert_file", Dynamic::Of(dir + "client.crt")},
        {"ssl_key_file", Dynamic::Of(dir + "client.key")}},
       true},
      {"client certificate missing", mutual, {{"ssl_ca_file", Dynamic::Of(dir + "ca.crt")}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    httpclient::testing::HTTPServer es(c.listener);
    Dynamic::Object conf = c.tls;
    conf["elasticsearch_url"] = Dynamic::Of(es.URL());
    conf["version"] = Dynamic::Of(std::string("7"));
    conf["use_ssl"] = Dynamic::Of(true);
    conf["disable_bulk"] = Dynamic::Of(true);
    conf["auth_api_key_id"] = Dynamic::Of(std::string("id"));
    conf["auth_api_key"] = Dynamic::Of(std::string("key"));
    ElasticsearchUlvo w;
    base::Error err = w.Init(Dynamic::Of(conf));
    if (!c.ok) {
      EXPECT_TRUE(err);
      EXPECT_TRUE(es.Requests().empty());
      EXPECT_GE(es.FailedHandshakes(), 1);
      continue;
    }
    ASSERT_FALSE(err) << err.Message();
    ASSERT_FALSE(w.WriteData(base::Context(), {Dynamic::Of(EsRecord("GET", "/tls"))}));
    auto reqs = es.Requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].method + " " + reqs[1].target, "POST /vorl_analytics/_doc");
    EXPECT_NE(reqs[1].headers.find("Authorization: ApiKey aWQ6a2V5"), std::string::npos)
        << reqs[1].headers;
    EXPECT_NE(reqs[1].body.find(R"("request_uri":"/tls")"), std::string::npos) << reqs[1].body;
  }
}

}  // namespace
}  // namespace norq::analytics::ulvos::exporters
