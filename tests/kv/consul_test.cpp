// The Consul store against a stand-in of Consul's key-value HTTP API.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <map>
#include <memory>
#include <mutex>

#include "httpclient/testing_http_server.h"
#include "kv/errors.h"
#include "kv/providers/consul_provider.h"
#include "testing_test_ca.h"

namespace norq::kv::testing {
namespace {

using httpclient::testing::HTTPAnswer;
using httpclient::testing::HTTPRequest;
using httpclient::testing::HTTPServer;
using httpclient::testing::TLSFiles;

constexpr char kToken[] = "consul-acl-token";

// The buffer has four characters for every started group of three bytes, plus one for the
// terminating NUL that EVP_EncodeBlock writes. The three bytes of "pw\n" need 4 + 1 = 5, and
// resize then cuts the result to the 4 that n reports, leaving the NUL out.
std::string Base64(const std::string& in) {
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()),
                          static_cast<int>(in.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// Answers key-value requests from a map in memory, over TLS when given a TestCA and over plain
// HTTP otherwise. The server calls Handle for each request, while the tests read the results
// through Requests and Stored, so mu_ guards kv_ between them.
class ConsulStandIn {
 public:
  explicit ConsulStandIn(const TestCA* ca = nullptr)
      : server_(ca ? std::make_unique<HTTPServer>(TLSFiles{ca->CertFile(), ca->KeyFile(), ""})
                   : std::make_unique<HTTPServer>()) {
    server_->Handle([this](const HTTPRequest& r) { return Handle(r); });
    kv_["config/db/password"] = "pw\n";
    kv_["config/db/user"] = "app";
    // A folder entry, whose key ends in a slash and whose value is empty. SetAndList relies on it
    // to show that List leaves such entries out.
    kv_["config/db/"] = "";
    kv_["other"] = "x";
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(server_->Port()); }
  std::vector<HTTPRequest> Requests() { return server_->Requests(); }
  std::string Stored(const std::string& key) {
    std::lock_guard<std::mutex> lock(mu_);
    // A key that is not there is added with an empty value, so asking for it makes later requests
    // find it.
    return kv_[key];
  }

 private:
  // Key goes into the JSON text as it is, so test keys must not need escaping. The value may hold
  // any bytes, since it is Base64 encoded.
  static std::string Pair(const std::string& key, const std::string& value) {
    return R"({"LockIndex":0,"Key":")" + key + R"(","Flags":0,"Value":")" + Base64(value) +
           R"(","CreateIndex":7,"ModifyIndex":9})";
  }

  HTTPAnswer Handle(const HTTPRequest& r) {
    // The token is checked before the path, so a wrong or absent token gets 403 whatever key is
    // asked for. FailuresAreStoreUnavailable expects this status and body in the provider's
    // message.
    if (r.Header("x-consul-token") != kToken) return {403, "Permission denied", "text/plain"};
    const std::string prefix = "/v1/kv/";
    if (r.Path().rfind(prefix, 0) != 0) return {404, "", "text/plain"};
    std::string key = r.Path().substr(prefix.size());
    std::lock_guard<std::mutex> lock(mu_);
    if (r.method == "PUT") {
      kv_[key] = r.body;
      return {200, "true"};
    }
    // With recurse the key is a prefix: "config/db/" matches the three seeded entries below it,
    // the folder entry included, but not "other". If out is still just "[" after the loop, nothing
    // matched, and the answer is 404 rather than an empty list.
    if (r.Query().find("recurse") != std::string::npos) {
      std::string out = "[";
      for (const auto& [k, v] : kv_) {
        if (k.rfind(key, 0) != 0) continue;
        if (out.size() > 1) out += ",";
        out += Pair(k, v);
      }
      if (out.size() == 1) return {404, "", "text/plain"};
      return {200, out + "]"};
    }
    auto it = kv_.find(key);
    if (it == kv_.end()) return {404, "", "text/plain"};
    return {200, "[" + Pair(key, it->second) + "]"};
  }

  std::mutex mu_;
  std::map<std::string, std::string> kv_;
  // Declared last so that it is destroyed first: its handler uses mu_ and kv_, which must outlive
  // it.
  std::unique_ptr<HTTPServer> server_;
};

// A factory error is reported as a test failure but does not stop the test. The result is null if
// the factory made no provider or one of another type.
std::shared_ptr<providers::ConsulProvider> MakeConsul(const std::string& settings) {
  std::shared_ptr<Provider> p;
  base::Error err = providers::NewConsulFactory()(settings, &p);
  EXPECT_FALSE(err) << err.Message();
  return std::dynamic_pointer_cast<providers::ConsulProvider>(p);
}

// extra is pasted in before the closing brace, so it must be empty or begin with a comma.
std::string Settings(const std::string& address, const std::string& extra = "") {
  return R"({"address":")" + address + R"(","token":")" + kToken + R"(")" + extra + "}";
}

TEST(ConsulStore, GetsValuesUnchanged) {
  ConsulStandIn consul;
  auto p = MakeConsul(Settings(consul.Address()));
  std::string out;
  ASSERT_FALSE(p->Get(base::Background(), "config/db/password", &out));
  // The trailing newline must survive; a provider that trimmed values would fail here.
  EXPECT_EQ(out, "pw\n");
  auto req = consul.Requests().back();
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.Path(), "/v1/kv/config/db/password");
  EXPECT_EQ(req.Query(), "");
  EXPECT_EQ(req.Header("authorization"), "");

  base::Error err = p->Get(base::Background(), "missing", &out);
  const auto* missing = base::As<KeyNotFoundError>(err);
  ASSERT_NE(missing, nullptr) << err.Message();
  EXPECT_EQ(missing->KeyPath, "missing");
}

TEST(ConsulStore, SendsDatacenterWaitAndBasicAuth) {
  ConsulStandIn consul;
  struct Case {
    std::string extra;
    std::string query;
  } cases[] = {
      {R"(,"datacenter":"dc 2","wait_time":"1m30s")", "dc=dc%202&wait=90000ms"},
      {R"(,"wait_time":"0s")", ""},
      {R"(,"wait_time":"-5s")", ""},
  };
  for (const Case& c : cases) {
    auto p = MakeConsul(Settings(consul.Address(), c.extra));
    std::string out;
    ASSERT_FALSE(p->Get(base::Background(), "other", &out)) << c.extra;
    EXPECT_EQ(consul.Requests().back().Query(), c.query) << c.extra;
  }
  auto p = MakeConsul(
      Settings(consul.Address(), R"(,"http_auth":{"username":"user","password":"pass"})"));
  std::string out;
  ASSERT_FALSE(p->Get(base::Background(), "other", &out));
  EXPECT_EQ(consul.Requests().back().Header("authorization"), "Basic dXNlcjpwYXNz");
}

TEST(ConsulStore, FailuresAreStoreUnavailable) {
  ConsulStandIn consul;
  auto p = MakeConsul(R"({"address":")" + consul.Address() + R"(","token":"wrong-token"})");
  std::string out;
  base::Error err = p->Get(base::Background(), "other", &out);
  ASSERT_NE(base::As<StoreUnavailableError>(err), nullptr) << err.Message();
  EXPECT_EQ(
      err.Message(),
      R"(store unavailable when fetching key "other": Unexpected response code: 403 (Permission denied))");
  // Nothing is expected to listen on port 1. Making the provider must still succeed, as MakeConsul
  // checks; the failure shows only at Get.
  auto unreachable = MakeConsul(R"({"address":"127.0.0.1:1"})");
  EXPECT_NE(base::As<StoreUnavailableError>(unreachable->Get(base::Background(), "k", &out)),
            nullptr);
}

TEST(ConsulStore, SetAndList) {
  ConsulStandIn consul;
  auto p = MakeConsul(Settings(consul.Address()));
  ASSERT_FALSE(p->Set(base::Background(), "config/db/host", "db.internal"));
  EXPECT_EQ(consul.Stored("config/db/host"), "db.internal");
  std::map<std::string, std::string> listed;
  ASSERT_FALSE(p->List(base::Background(), "config/db/", &listed));
  EXPECT_EQ(listed, (std::map<std::string, std::string>{{"config/db/host", "db.internal"},
                                                        {"config/db/password", "pw\n"},
                                                        {"config/db/user", "app"}}));
  // An empty prefix is refused with an error of its own, not passed on as a request for every key.
  EXPECT_EQ(p->List(base::Background(), "", &listed).Message(),
            "consul: list requires a non-empty prefix");
  base::Error err = MakeConsul(R"({"address":")" + consul.Address() + R"("})")
                        ->List(base::Background(), "config", &listed);
  const auto* down = base::As<StoreUnavailableError>(err);
  ASSERT_NE(down, nullptr);
  EXPECT_EQ(down->KeyPath, "config");
}

TEST(ConsulStore, HTTPSWithTheTestCA) {
  TestCA ca;
  ASSERT_TRUE(ca.ok()) << "openssl could not make the test certificates";
  ConsulStandIn consul(&ca);
  struct Case {
    std::string extra;
    bool ok;
  } cases[] = {
      {R"(,"scheme":"https","tls_config":{"ca_file":")" + ca.CAFile() + R"("})", true},
      {R"(,"scheme":"https","tls_config":{"ca_file":")" + ca.CAFile() +
           R"(","address":"vault.test"})",
       true},
      {R"(,"scheme":"https","tls_config":{"ca_file":")" + ca.CAFile() +
           R"(","address":"wrong.test"})",
       false},
      {R"(,"scheme":"https")", false},
      {R"(,"scheme":"https","tls_config":{"insecure_skip_verify":true})", true},
  };
  for (const Case& c : cases) {
    auto p = MakeConsul(Settings(consul.Address(), c.extra));
    std::string out;
    base::Error err = p->Get(base::Background(), "config/db/user", &out);
    if (c.ok) {
      EXPECT_FALSE(err) << c.extra << ": " << err.Message();
      EXPECT_EQ(out, "app");
    } else {
      EXPECT_NE(base::As<StoreUnavailableError>(err), nullptr) << c.extra;
    }
  }
  // A scheme written into the address wins.
  auto p = MakeConsul(R"({"address":"https://)" + consul.Address() + R"(","token":")" + kToken +
                      R"(","tls_config":{"ca_file":")" + ca.CAFile() + R"("}})");
  std::string out;
  EXPECT_FALSE(p->Get(base::Background(), "config/db/user", &out));
}

}  // namespace
}  // namespace norq::kv::testing
