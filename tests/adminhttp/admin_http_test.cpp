// The administrative HTTP server of the real vorl-norq: its route table,
// the secret check, readiness against a Redis that goes away and comes
// back, the RPC status flag, the redacted configuration views and TLS.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "testing_admin_client.h"
#include "testing_serving_process.h"

namespace norq::adminhttp_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The mixed case matters: SecretCheck sends the same letters in lower and upper case and expects
// both to be refused.
constexpr char kSecret[] = "Adm1n-Secret";
constexpr char kUnauthorized[] =
    "{\"error\":\"Attempted administrative access with invalid or missing key!\"}\n";

// A macro rather than a function, because FAIL and GTEST_SKIP return from the function they stand
// in, and that must be the test body itself. With NORQ_TEST_REQUIRE_SERVICES set, a missing
// address fails the test instead of skipping it.
#define REQUIRE_REDIS()                                                              \
  if (TestRedis().empty()) {                                                         \
    if (std::getenv("NORQ_TEST_REQUIRE_SERVICES")) FAIL() << "NORQ_TEST_REDIS_ADDR"; \
    GTEST_SKIP() << "NORQ_TEST_REDIS_ADDR is not set";                               \
  }

// Takes the whole "Name: value" line, so that a case can vary the header's name as well as its
// value.
Call WithSecret(const std::string& header) {
  Call c;
  c.headers.push_back(header);
  return c;
}

TEST(AdminRoutes, DefaultConfiguration) {
  REQUIRE_REDIS();
  const uint16_t http = e2e::FreePort();
  e2e::ServingProcess p(AdminConfig(e2e::FreePort(), http, TestRedis()));
  // Until the listener is up, a request would fail in curl and look like a wrong status, so each
  // test polls "/health" before its first check.
  ASSERT_TRUE(WaitForServer(http)) << p.Log();
  struct Case {
    std::string method;
    std::string target;
    long status;
    std::string body;  // "*": not compared
  };
  // The health routes answer whatever the method and ignore a query, but the path must match
  // exactly: "/health/" is a 404. AdminConfig enables neither the secure endpoints nor the
  // profiler, so their routes are 404 here as well, not 401.
  const Case cases[] = {
      {"GET", "/health", 200, "OK"},
      {"POST", "/health", 200, "OK"},
      {"DELETE", "/health?x=1", 200, "OK"},
      {"GET", "/liveness", 200, R"({"status":"pass","status_code":200})"},
      {"PUT", "/liveness", 200, R"({"status":"pass","status_code":200})"},
      {"GET", "/readiness", 200, "*"},
      {"GET", "/dataplanes", 404, "404 page not found\n"},
      {"GET", "/config", 404, "404 page not found\n"},
      {"GET", "/env", 404, "404 page not found\n"},
      {"GET", "/debug/pprof/profile", 404, "404 page not found\n"},
      {"GET", "/debug/pprof/", 404, "404 page not found\n"},
      {"GET", "/", 404, "404 page not found\n"},
      {"GET", "/healthz", 404, "404 page not found\n"},
      {"GET", "/health/", 404, "404 page not found\n"},
  };
  for (const Case& c : cases) {
    Call call;
    call.method = c.method;
    Answer a = Get(http, c.target, call);
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.target;
    // The readiness body carries timestamps that change from run to run; the regular expression
    // further down checks its shape instead.
    if (c.body != "*") {
      EXPECT_EQ(a.body, c.body) << c.method << " " << c.target;
    }
  }
  Call head;
  head.method = "HEAD";
  Answer h = Get(http, "/health", head);
  EXPECT_EQ(h.status, 200);
  EXPECT_EQ(h.body, "");
  EXPECT_EQ(Get(http, "/liveness").content_type, "application/json");
  EXPECT_EQ(Get(http, "/health").content_type, "text/plain; charset=utf-8");

  // Components in registration order: the master store, "redis", "quobe".
  const Answer ready = Get(http, "/readiness");
  EXPECT_EQ(ready.content_type, "application/json");
  // regex_match must consume the whole body, so a fourth component, another order or a trailing
  // newline would fail. The first name is left open as lower-case letters, and a timestamp may be
  // any non-empty text without a quote.
  const std::regex order(
      R"re(\{"status":"pass","status_code":200,"components":\[\{"name":"[a-z]+","status":"pass","observation_ts":"[^"]+"\},)re"
      R"re(\{"name":"redis","status":"pass","observation_ts":"[^"]+"\},)re"
      R"re(\{"name":"quobe","status":"pass","observation_ts":"[^"]+"\}\]\})re");
  EXPECT_TRUE(std::regex_match(ready.body, order)) << ready.body;
}

// The RPC port is taken, so the server sits between a failed start and its
// retry: "quobe" fails and readiness answers 503.
TEST(AdminRoutes, ReadinessFailsWhileRPCCannotServe) {
  REQUIRE_REDIS();
  // The port is held on every address, as the RPC listener would bind it.
  const int any = socket(AF_INET, SOCK_STREAM, 0);
  // Zero initialisation leaves sin_port at 0, which lets the kernel pick a free port; getsockname
  // below reads back which one it chose. The socket stays open until the end of the test, so the
  // server's retries cannot succeed in between.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(bind(any, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(any, 1), 0);
  socklen_t len = sizeof addr;
  getsockname(any, reinterpret_cast<sockaddr*>(&addr), &len);
  const uint16_t rpc = ntohs(addr.sin_port);

  const uint16_t http = e2e::FreePort();
  e2e::ServingProcess p(AdminConfig(rpc, http, TestRedis()));
  ASSERT_TRUE(WaitForServer(http)) << p.Log();
  // The HTTP side answers independently of the RPC side, so "/health" says nothing about the RPC
  // port. Waiting for this line makes sure the failed start has happened before readiness is
  // asked.
  ASSERT_FALSE(p.WaitForLine({"Cannot start rpc server"}, std::chrono::seconds(10)).empty());
  const Answer a = Get(http, "/readiness");
  EXPECT_EQ(a.status, 503);
  // Two separate checks: the component itself is reported as failed, and that one failure turns
  // the overall status to 503.
  EXPECT_THAT(a.body, HasSubstr(R"({"name":"quobe","status":"fail")"));
  EXPECT_THAT(a.body, HasSubstr(R"("status":"fail","status_code":503)"));
  close(any);
}

// A throw-away redis-server of the test's own, stopped and started again.
class OwnRedis {
 public:
  explicit OwnRedis(uint16_t port) : port_(port) { Start(); }
  ~OwnRedis() { Stop(); }
  // Forks and executes redis-server on the stored port, so a later call brings it back at the
  // address the server under test already knows. The append-only file is switched off and the
  // listener is bound to loopback.
  void Start() {
    pid_ = fork();
    if (pid_ == 0) {
      const std::string port = std::to_string(port_);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      execlp("redis-server", "redis-server", "--port", port.c_str(), "--save", "", "--appendonly",
             "no", "--bind", "127.0.0.1", static_cast<char*>(nullptr));
      // Reached only when execlp fails. _exit ends the child without running the exit handlers or
      // flushing the stdio buffers it inherited from the test process.
      _exit(127);
    }
    // The connection is dropped at once and its failure is not reported here; a Redis that did not
    // come up shows later, as a readiness that never reaches 200.
    const int s = e2e::DialLoopback(port_);
    if (s >= 0) close(s);
  }
  // SIGKILL gives Redis no chance to shut down in order, like a crash. waitpid reaps the child, so
  // it is really gone before Start can use the port again.
  void Stop() {
    // Makes a second Stop harmless, such as the destructor's after an explicit one. It also keeps
    // 0 and -1 away from kill, which would signal the process group or every process it may reach.
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  uint16_t port_;
  pid_t pid_ = -1;
};

// Polls until the wanted status appears and returns the last one seen rather than a bool, so a
// failed assertion prints what the server really answered. The limit is checked between requests,
// so a slow request can overrun it.
long WaitForReadiness(uint16_t http, long want, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  long got = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    got = Get(http, "/readiness").status;
    if (got == want) return got;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return got;
}

TEST(AdminRoutes, ReadinessFollowsRedisAtTheCachePeriod) {
  // This test stops Redis, so it must not touch the shared one; it needs the redis-server binary
  // instead of NORQ_TEST_REDIS_ADDR.
  if (system("command -v redis-server >/dev/null 2>&1") != 0) GTEST_SKIP() << "no redis-server";
  const uint16_t redis_port = e2e::FreePort();
  // Declared before the serving process, and so destroyed after it: the server ends while its
  // Redis is still there.
  OwnRedis redis(redis_port);
  const uint16_t http = e2e::FreePort();
  e2e::ServingProcess p(AdminConfig(e2e::FreePort(), http, e2e::LoopbackAddr(redis_port),
                                    R"("healthcheck": {"cache_renewal_period": 1})"));
  ASSERT_TRUE(WaitForServer(http)) << p.Log();
  ASSERT_EQ(WaitForReadiness(http, 200, std::chrono::seconds(10)), 200) << p.Log();

  redis.Stop();
  // Taken after Stop has reaped the process, so the measured time covers only how long the server
  // needs to notice. The wait below allows 10 s, more than the 8 s bound, so a late change is told
  // apart from one that never comes.
  const auto stopped = std::chrono::steady_clock::now();
  ASSERT_EQ(WaitForReadiness(http, 503, std::chrono::seconds(10)), 503);
  // One period of the cache, and the probe's own time-out, at most.
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(8));
  EXPECT_THAT(Get(http, "/readiness").body, HasSubstr(R"({"name":"redis","status":"fail")"));

  // The server is not restarted, so reaching 200 again shows that it reconnects by itself.
  redis.Start();
  ASSERT_EQ(WaitForReadiness(http, 200, std::chrono::seconds(15)), 200) << p.Log();
}

TEST(AdminRoutes, SecretCheck) {
  REQUIRE_REDIS();
  const uint16_t http = e2e::FreePort();
  // A Redis database of its own: other suites register gateway nodes in
  // the shared one, and "/dataplanes" must answer none here.
  constexpr int kNoNodesDatabase = 12;
  e2e::ServingProcess p(
      AdminConfig(e2e::FreePort(), http, TestRedis(),
                  std::string(R"("security": {"enable_http_secure_endpoints": true, "secret": ")") +
                      kSecret + "\"}, \"enable_http_profiler\": true",
                  kNoNodesDatabase));
  ASSERT_TRUE(WaitForServer(http)) << p.Log();
  struct Case {
    const char* header;  // "" sends none
    long status;
  };
  // The value must match in full and in case: one character fewer ("Adm1n-Secre") or one more
  // ("Adm1n-Secret!") is refused. The header's name may come in any case, but the right secret
  // under "Authorization" does not count.
  const Case cases[] = {
      {"", 401},
      {"X-Vorl-Authorization: wrong", 401},
      {"X-Vorl-Authorization: adm1n-secret", 401},
      {"X-Vorl-Authorization: ADM1N-SECRET", 401},
      {"X-Vorl-Authorization: Adm1n-Secre", 401},
      {"X-Vorl-Authorization: Adm1n-Secret!", 401},
      {"Authorization: Adm1n-Secret", 401},
      {"X-Vorl-Authorization: Adm1n-Secret", 200},
      {"x-vorl-authorization: Adm1n-Secret", 200},
      {"X-VORL-AUTHORIZATION: Adm1n-Secret", 200},
  };
  // Four targets times ten cases make 40 requests, so a route registered without the check would
  // show up by name.
  for (const char* target : {"/dataplanes", "/config", "/env", "/debug/pprof/"}) {
    for (const Case& c : cases) {
      const Answer a = Get(http, target, WithSecret(c.header));
      const long want = c.status;
      EXPECT_EQ(a.status, want) << target << " with '" << c.header << "'";
      // Only refusals share one body and content type; an accepted request gets a different answer
      // from each target.
      if (want == 401) {
        EXPECT_EQ(a.body, kUnauthorized);
        EXPECT_EQ(a.content_type, "application/json");
      }
    }
  }
  EXPECT_FALSE(
      p.WaitForLine({"Attempted administrative access with invalid or missing key!"}).empty());
  const Answer nodes =
      Get(http, "/dataplanes", WithSecret(std::string("X-Vorl-Authorization: ") + kSecret));
  EXPECT_EQ(nodes.body, "{}\n");

  // The profiler: collapsed stacks, behind the same secret.
  EXPECT_EQ(Get(http, "/debug/pprof/profile?seconds=1").status, 401);
  Call prof = WithSecret(std::string("X-Vorl-Authorization: ") + kSecret);
  const Answer profile = Get(http, "/debug/pprof/profile?seconds=1", prof);
  EXPECT_EQ(profile.status, 200);
  // Each line is a stack, a space and a sample count, such as "main;work 3". The outer star also
  // accepts an empty body, since an idle server may yield no samples in one second.
  const std::regex collapsed(R"re(([^\n]+ \d+\n)*)re");
  EXPECT_TRUE(std::regex_match(profile.body, collapsed)) << profile.body;
  EXPECT_THAT(Get(http, "/debug/pprof/", prof).body, HasSubstr("profile"));
  // With the right secret and the profiler enabled, a 404 means that this profile does not exist,
  // not that access was refused.
  EXPECT_EQ(Get(http, "/debug/pprof/heap", prof).status, 404);
}

TEST(AdminRoutes, SecureEndpointsWithoutSecretEndTheProcess) {
  REQUIRE_REDIS();
  const uint16_t http = e2e::FreePort();
  e2e::ServingProcess p(AdminConfig(e2e::FreePort(), http, TestRedis(),
                                    R"("security": {"enable_http_secure_endpoints": true})"));
  // WaitForServer is not used here, because the process is expected to end during start-up. The
  // log line comes first, with up to 15 s; the exit is then polled separately, as the process may
  // still be running when the line is seen.
  EXPECT_FALSE(
      p.WaitForLine({"cannot enable secure endpoints, no secret set"}, std::chrono::seconds(15))
          .empty())
      << p.Log();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (p.Running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(p.Running());
}

// A configuration with a value in every kind of hidden field; none of them
// may reach an answer of "/config" or "/env".
TEST(AdminViews, RedactEverySecret) {
  REQUIRE_REDIS();
  const char* mongo = std::getenv("NORQ_TEST_MONGO_URL");
  if (!mongo || !*mongo) GTEST_SKIP() << "NORQ_TEST_MONGO_URL is not set";
  // A reachable master database whose address is itself a secret.
  const std::string mongo_url = std::string(mongo) + "/adminhttp_sec_db";
  const std::vector<std::string> secrets = {
      kSecret,
      "sec-cert-encoding",
      "sec-sentinel-pw",
      "sec-analytics-pw",
      "sec-connection-str",
      "sec-ca-file",
      "sec-cert-file",
      "sec-key-file",
      "sec-rpc-cert",
      "sec-rpc-key",
      "sec-cert-id",
      "sec-mongo-ca",
      "sec-mongo-pem",
      "sec-kv-config",
      TestRedis(),
      mongo_url,
      "adminhttp_sec_db",
  };
  // Members of the outer JSON object without enclosing braces or a leading comma; AdminConfig
  // supplies both.
  const std::string extra =
      std::string(R"("security": {"enable_http_secure_endpoints": true, "secret": ")") + kSecret +
      R"(", "private_certificate_encoding_secret": "sec-cert-encoding"},)"
      R"("analytics_storage": {"password": "sec-analytics-pw", "sentinel_password": "sec-sentinel-pw"},)"
      R"("server_options": {"certificate": {"cert_file": "sec-rpc-cert", "key_file": "sec-rpc-key"},)"
      R"( "ssl_certificates": ["sec-cert-id"]},)"
      R"("kv": {"stores": {"local": {"type": "inline", "config": {"data": {"x": "sec-kv-config"}}}}})";
  // The analytics block replaces the one AdminConfig sets.
  std::string config = AdminConfig(e2e::FreePort(), 0, TestRedis(), extra);
  const uint16_t http = e2e::FreePort();
  // The 14 is the length of "http_port": 0 with its quotes and space. These replacements depend on
  // the exact text AdminConfig writes: if its spacing changes, find returns npos and replace
  // throws std::out_of_range.
  config.replace(config.find("\"http_port\": 0"), 14, "\"http_port\": " + std::to_string(http));
  config.replace(
      config.find(R"("analytics": {"type": "dummy"})"),
      std::string(R"("analytics": {"type": "dummy"})").size(),
      R"("analytics": {"type": "mongo", "mongo_url": ")" + mongo_url +
          R"(",)"
          R"( "connection_string": "sec-connection-str", "mongo_ssl_ca_file": "sec-mongo-ca",)"
          R"( "mongo_ssl_pem_keyfile": "sec-mongo-pem"})");
  // Seven characters are "addrs" with its quotes. The first match lies in the storage object, so
  // the file names land there, and the key is written back last to keep its original list.
  config.replace(
      config.find(R"("addrs")"), 7,
      R"("ca_file": "sec-ca-file", "cert_file": "sec-cert-file", "key_file": "sec-key-file", "addrs")");
  e2e::ServingProcess p(config);
  ASSERT_TRUE(WaitForServer(http)) << p.Log() << config;
  const Call auth = WithSecret(std::string("X-Vorl-Authorization: ") + kSecret);

  struct View {
    std::string target;
    long status;
    std::string must_hold;  // "" for none
  };
  const View views[] = {
      {"/config", 200, R"("secret":"*REDACTED*")"},
      {"/config", 200, R"("kv":{"stores":null})"},
      {"/config", 200, R"("addrs":null)"},
      {"/config?field=security.secret", 200,
       R"({"config_field":"security.secret","env":"VORL_NORQ_SECURITY_SECRET","value":"*REDACTED*","obfuscated":true})"},
      {"/config?field=storage.password", 200, R"("value":"","obfuscated":true)"},
      {"/config?field=listen_port", 200, R"("env":"VORL_NORQ_LISTENPORT")"},
      {"/config?field=storage", 404, R"({"error":"field not found"})"},
      {"/config?field=nothing", 404, R"({"error":"field not found"})"},
      {"/env", 200, "\"VORL_NORQ_SECURITY_SECRET=*REDACTED*\""},
      {"/env", 200, "\"VORL_NORQ_STORAGE_ADDRS=[]\""},
      {"/env?env=VORL_NORQ_ANALYTICS_MONGOURL", 200, R"("value":"*REDACTED*","obfuscated":true)"},
      {"/env?env=VORL_NORQ_ANALYTICSCONFIG_TYPE", 404,
       R"({"error":"environment variable not found"})"},
      {"/env?env=vorl_norq_listenport", 404, R"({"error":"environment variable not found"})"},
  };
  for (const View& v : views) {
    const Answer a = Get(http, v.target, auth);
    EXPECT_EQ(a.status, v.status) << v.target;
    EXPECT_EQ(a.content_type, "application/json") << v.target;
    if (!v.must_hold.empty()) {
      EXPECT_THAT(a.body, HasSubstr(v.must_hold)) << v.target;
    }
    // Every answer is searched for every secret, the 404 answers included, so an error text cannot
    // leak one unnoticed either.
    for (const std::string& s : secrets) EXPECT_THAT(a.body, Not(HasSubstr(s))) << v.target;
  }
}

TEST(AdminServer, ServesTLSFromHTTPServerOptions) {
  REQUIRE_REDIS();
  const std::string cert =
      std::string(NORQ_SOURCE_DIR) + "/src/quobe/transport/testdata/server.crt";
  const std::string key = std::string(NORQ_SOURCE_DIR) + "/src/quobe/transport/testdata/server.key";
  const uint16_t http = e2e::FreePort();
  e2e::ServingProcess p(AdminConfig(e2e::FreePort(), http, TestRedis(),
                                    R"("http_server_options": {"use_ssl": true, "certificate": )"
                                    R"({"cert_file": ")" +
                                        cert + R"(", "key_file": ")" + key + R"("}})"));
  // Probes over https; a plain request would never see a 200 from this port, and the wait would
  // run out.
  ASSERT_TRUE(WaitForServer(http, true)) << p.Log();
  Call tls;
  tls.tls = true;
  EXPECT_EQ(Get(http, "/health", tls).body, "OK");
  EXPECT_EQ(Get(http, "/health").status, 0);  // plain HTTP to a TLS port gets no answer
}

TEST(AdminServer, BadCertificateEndsTheProcess) {
  REQUIRE_REDIS();
  const uint16_t http = e2e::FreePort();
  e2e::ServingProcess p(AdminConfig(
      e2e::FreePort(), http, TestRedis(),
      R"("http_server_options": {"use_ssl": true, "certificate": {"cert_file": "/nonexistent.crt", "key_file": "/nonexistent.key"}})"));
  // Polls for the exit instead of sleeping the full 15 s. The log is read only afterwards, when
  // the fatal line should have been written.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (p.Running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(p.Running()) << p.Log();
  EXPECT_THAT(p.Log(), HasSubstr("level=fatal"));
}

}  // namespace
}  // namespace norq::adminhttp_test
