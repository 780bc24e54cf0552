// The Vault store against a stand-in of Vault's HTTP API.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "httpclient/testing_http_server.h"
#include "kv/errors.h"
#include "kv/json_tree.h"
#include "kv/providers/vault_provider.h"
#include "kv/registry/new_from_config.h"
#include "kv/resolver/resolver.h"
#include "testing_test_ca.h"

namespace norq::kv::testing {
namespace {

using httpclient::testing::HTTPAnswer;
using httpclient::testing::HTTPRequest;
using httpclient::testing::HTTPServer;
using httpclient::testing::TLSFiles;

constexpr char kToken[] = "s.root-token-value";

// Vault with a version 2 engine mounted at "secret" and a version 1 engine
// at "kv".
class VaultStandIn {
 public:
  // Speaks HTTPS with the certificate of ca, or plain HTTP when ca is null. The maps are filled
  // without mu_, since no test has the URL before the constructor returns.
  explicit VaultStandIn(const TestCA* ca = nullptr)
      : server_(ca ? std::make_unique<HTTPServer>(TLSFiles{ca->CertFile(), ca->KeyFile(), ""})
                   : std::make_unique<HTTPServer>()) {
    server_->Handle([this](const HTTPRequest& r) { return Handle(r); });
    // Unsorted keys, a number and the characters <, & and > make sorting, conversion and escaping
    // visible in what the store returns.
    v2_["app/db"] = R"({"user":"app","password":"pw<&>","port":5432})";
    v2_["deleted"] = "";
    v1_["legacy"] = R"({"key":"v1-value"})";
  }

  // Wakes a handler still waiting on "slow", so that it does not sit out its ten seconds during
  // teardown.
  ~VaultStandIn() { Release(); }

  std::string URL() const { return server_->URL(); }
  // release_ stays true from here on, so later requests for "slow" are answered at once.
  void Release() {
    std::lock_guard<std::mutex> lock(mu_);
    release_ = true;
    released_.notify_all();
  }
  std::vector<HTTPRequest> Requests() { return server_->Requests(); }
  // path is the key below the mount: "new" for "secret/new". An unknown path gains an empty entry,
  // which Handle then answers as a deleted one.
  std::string StoredV2(const std::string& path) {
    std::lock_guard<std::mutex> lock(mu_);
    return v2_[path];
  }

 private:
  // Checks the token, then the two special paths, then the mounts by prefix. "broken" and "slow"
  // must come before the prefix test, which would look them up in v2_ and answer 404. mu_ is held
  // to the end, except while "slow" waits.
  HTTPAnswer Handle(const HTTPRequest& r) {
    if (r.Header("x-vault-token") != kToken) return {403, R"({"errors":["permission denied"]})"};
    std::lock_guard<std::mutex> lock(mu_);
    const std::string v2 = "/v1/secret/data/";
    const std::string v1 = "/v1/kv/";
    if (r.Path() == v2 + "broken") return {500, R"({"errors":["internal error"]})"};
    if (r.Path() == v2 + "slow") {
      // Answers only once the test releases it (or after a long while), so
      // the client's time-out always comes first.
      std::unique_lock<std::mutex> lock(mu_, std::adopt_lock);
      // Waiting gives up mu_, so Release() can take it and other requests can be handled
      // meanwhile. The predicate covers a release that came before the wait.
      released_.wait_for(lock, std::chrono::seconds(10), [this] { return release_; });
      // Leaves the locked mutex to the outer lock_guard; otherwise both would unlock it.
      lock.release();
      return {200, R"({"data":{"data":{"late":"1"}}})"};
    }
    // rfind at position 0 is a prefix test: "/v1/secret/data/app/db" gives the key "app/db".
    if (r.Path().rfind(v2, 0) == 0) {
      std::string key = r.Path().substr(v2.size());
      if (r.method == "PUT" || r.method == "POST") {
        Document body;
        const Document* data = nullptr;
        // data stays null both when the body does not parse and when it has no "data" member;
        // either way the answer is 400.
        if (!DecodeFirst(r.body, &body)) data = body.Find("data");
        if (data == nullptr) return {400, R"({"errors":["no data provided"]})"};
        EncodeSorted(*data, false, &v2_[key]);
        return {200, R"({"data":{"version":1}})"};
      }
      auto it = v2_.find(key);
      if (it == v2_.end()) return {404, R"({"errors":[]})"};
      // An entry without text stands for a deleted version: also a 404, but with metadata in the
      // body instead of an empty error list.
      if (it->second.empty()) {
        return {
            404,
            R"({"request_id":"r","data":{"data":null,"metadata":{"deletion_time":"2024-01-01T00:00:00Z","version":2}},"warnings":null})"};
      }
      // The stored text is spliced in as it is, so an entry must be valid JSON by itself.
      return {
          200,
          R"({"request_id":"r","lease_id":"","renewable":false,"lease_duration":0,"data":{"data":)" +
              it->second +
              R"(,"metadata":{"version":1}},"wrap_info":null,"warnings":null,"auth":null})"};
    }
    if (r.Path().rfind(v1, 0) == 0) {
      std::string key = r.Path().substr(v1.size());
      if (r.method == "PUT" || r.method == "POST") {
        // Writes to version 1 carry no "data" wrapper, so the whole body is the value.
        v1_[key] = r.body;
        return {204, ""};
      }
      auto it = v1_.find(key);
      if (it == v1_.end()) return {404, R"({"errors":[]})"};
      return {200, R"({"data":)" + it->second + "}"};
    }
    return {404, R"({"errors":["no handler for route"]})"};
  }

  // Guards release_, v2_ and v1_.
  std::mutex mu_;
  std::condition_variable released_;
  bool release_ = false;
  std::map<std::string, std::string> v2_;
  std::map<std::string, std::string> v1_;
  // Declared last and so destroyed first, while the mutex and maps that its handler uses still
  // exist.
  std::unique_ptr<HTTPServer> server_;
};

// Uses EXPECT because gtest's fatal assertions need a function that returns void. The cast gives
// tests the concrete type.
std::shared_ptr<providers::VaultProvider> MakeVault(const std::string& settings) {
  std::shared_ptr<Provider> p;
  base::Error err = providers::NewVaultFactory()(settings, &p);
  EXPECT_FALSE(err) << err.Message();
  return std::dynamic_pointer_cast<providers::VaultProvider>(p);
}

// extra is pasted in before the closing brace, so it must be empty or begin with a comma, as in
// ,"max_retries":1.
std::string Settings(const std::string& url, const std::string& extra = "") {
  return R"({"address":")" + url + R"(","token":")" + kToken + R"(")" + extra + "}";
}

TEST(VaultStore, ReadsBothEngineVersions) {
  VaultStandIn vault;
  // The "data" segment belongs to version 2 paths only. The mount is given with and without its
  // slash and left out once, and "secret/./app//db" must be cleaned to the same path as
  // "secret/app/db".
  struct Case {
    std::string extra;
    std::string key;
    std::string want_path;
    std::string want;
  } cases[] = {
      {R"(,"mount_path":"secret/")", "secret/app/db", "/v1/secret/data/app/db",
       R"({"password":"pw\u003c\u0026\u003e","port":5432,"user":"app"})"},
      {R"(,"mount_path":"secret")", "secret/./app//db", "/v1/secret/data/app/db",
       R"({"password":"pw\u003c\u0026\u003e","port":5432,"user":"app"})"},
      {"", "secret/app/db", "/v1/secret/data/app/db",
       R"({"password":"pw\u003c\u0026\u003e","port":5432,"user":"app"})"},
      {R"(,"kv_version":1)", "kv/legacy", "/v1/kv/legacy", R"({"key":"v1-value"})"},
  };
  for (const Case& c : cases) {
    auto p = MakeVault(Settings(vault.URL(), c.extra));
    std::string out;
    base::Error err = p->Get(base::Background(), c.key, &out);
    ASSERT_FALSE(err) << c.key << ": " << err.Message();
    EXPECT_EQ(out, c.want);
    auto reqs = vault.Requests();
    ASSERT_FALSE(reqs.empty());
    EXPECT_EQ(reqs.back().method, "GET");
    EXPECT_EQ(reqs.back().Path(), c.want_path);
    EXPECT_EQ(reqs.back().Header("x-vault-token"), kToken);
    EXPECT_EQ(reqs.back().Header("x-vault-namespace"), "");
  }
}

// Outer spaces and slashes go, the inner slash stays: " /team/a/ " is sent as "team/a".
TEST(VaultStore, SendsTheTrimmedNamespace) {
  VaultStandIn vault;
  auto p = MakeVault(Settings(vault.URL(), R"(,"namespace":" /team/a/ ")"));
  std::string out;
  ASSERT_FALSE(p->Get(base::Background(), "secret/app/db", &out));
  EXPECT_EQ(vault.Requests().back().Header("x-vault-namespace"), "team/a");
}

TEST(VaultStore, MissingAndFailing) {
  VaultStandIn vault;
  auto p = MakeVault(Settings(vault.URL(), R"(,"max_retries":1)"));
  std::string out;
  // An absent key and a deleted one must look alike to the caller, and the error carries the full
  // key, mount included.
  for (const char* key : {"secret/nope", "secret/deleted"}) {
    base::Error err = p->Get(base::Background(), key, &out);
    const auto* missing = base::As<KeyNotFoundError>(err);
    ASSERT_NE(missing, nullptr) << key << ": " << err.Message();
    EXPECT_EQ(missing->KeyPath, key);
  }

  // Counted as a difference, because the reads above are recorded too. With max_retries at 1, the
  // 500 is met twice.
  size_t before = vault.Requests().size();
  base::Error err = p->Get(base::Background(), "secret/broken", &out);
  const auto* down = base::As<StoreUnavailableError>(err);
  ASSERT_NE(down, nullptr) << err.Message();
  EXPECT_EQ(down->KeyPath, "secret/broken");
  EXPECT_NE(err.Message().find("Code: 500. Errors:\n\n* internal error"), std::string::npos)
      << err.Message();
  EXPECT_EQ(vault.Requests().size() - before, 2u);  // one retry

  // Written out by hand because Settings always puts in the accepted token.
  auto wrong = MakeVault(R"({"address":")" + vault.URL() + R"(","token":"s.wrong-token"})");
  err = wrong->Get(base::Background(), "secret/app/db", &out);
  ASSERT_NE(base::As<StoreUnavailableError>(err), nullptr);
  EXPECT_EQ(err.Message(),
            "store unavailable when fetching key \"secret/app/db\": Error making API request.\n\n"
            "URL: GET " +
                vault.URL() + "/v1/secret/data/app/db\nCode: 403. Errors:\n\n* permission denied");
  // The error may quote the URL and the server's answer, but not the token.
  EXPECT_EQ(err.Message().find("s.wrong-token"), std::string::npos);

  auto unreachable = MakeVault(R"({"address":"http://127.0.0.1:1","token":"t","max_retries":1})");
  err = unreachable->Get(base::Background(), "secret/x", &out);
  EXPECT_NE(base::As<StoreUnavailableError>(err), nullptr) << err.Message();
}

TEST(VaultStore, Set) {
  VaultStandIn vault;
  auto p = MakeVault(Settings(vault.URL(), R"(,"mount_path":"secret")"));
  ASSERT_FALSE(p->Set(base::Background(), "secret/new", R"({"b":"2","a":1})"));
  EXPECT_EQ(vault.StoredV2("new"), R"({"a":1,"b":"2"})");
  std::string out;
  ASSERT_FALSE(p->Get(base::Background(), "secret/new", &out));
  EXPECT_EQ(out, R"({"a":1,"b":"2"})");

  // null parses but is no object, so the message has no parser detail; "{" does not parse, and the
  // detail follows.
  EXPECT_EQ(p->Set(base::Background(), "secret/x", "null").Message(),
            "vault: value must be a JSON object");
  EXPECT_EQ(p->Set(base::Background(), "secret/x", "{").Message(),
            "vault: value must be a JSON object: unexpected end of JSON input");
  EXPECT_EQ(p->Set(base::Background(), "other/x", "{}").Message(),
            R"(vault: key "other/x" is not under mount_path "secret")");
}

TEST(VaultStore, ThroughTheRegistryWithItsTimeOut) {
  VaultStandIn vault;
  std::string doc =
      R"({"kv":{"stores":{"vault":{"type":"hashicorp_vault","required":true,"config":)" +
      Settings(vault.URL(), R"(,"timeout":"1s","mount_path":"secret")") + "}}}}";
  std::shared_ptr<registry::Registry> r;
  ASSERT_FALSE(registry::NewFromConfig(base::Background(), doc, &r));
  auto res = resolver::NewResolver(r);
  std::string out;
  // Covers a reference inside a longer string and one that is the whole value. The number 5432
  // arrives as the string "5432", and the password appears with its plain <&>, unlike in the
  // output of Get.
  ASSERT_FALSE(res->ResolveAll(
      base::Background(),
      R"({"dsn":"user=$kv{vault:secret/app/db#user} password=$kv{vault:secret/app/db#password}",
                                   "port":"kv://vault/secret/app/db#port"})",
      &out));
  EXPECT_EQ(out, R"({"dsn":"user=app password=pw<&>","port":"5432"})");

  base::Error err = res->Resolve(base::Background(), "kv://vault/secret/slow", &out);
  EXPECT_TRUE(base::Is(err, base::DeadlineExceeded)) << err.Message();
  EXPECT_EQ(err.Message().rfind(R"(timeout fetching "secret/slow": )", 0), 0u) << err.Message();
  EXPECT_FALSE(r->Close(base::Background()));
}

TEST(VaultStore, HTTPSWithTheTestCA) {
  TestCA ca;
  ASSERT_TRUE(ca.ok()) << "openssl could not make the test certificates";
  VaultStandIn vault(&ca);
  std::string out;
  // Without the CA the server's certificate is refused.
  unsetenv("VAULT_CACERT");
  auto untrusting = MakeVault(Settings(vault.URL(), R"(,"max_retries":1)"));
  EXPECT_NE(
      base::As<StoreUnavailableError>(untrusting->Get(base::Background(), "secret/app/db", &out)),
      nullptr);

  // Set before MakeVault, so the new store is built with the CA in its environment.
  setenv("VAULT_CACERT", ca.CAFile().c_str(), 1);
  auto trusting = MakeVault(Settings(vault.URL()));
  base::Error err = trusting->Get(base::Background(), "secret/app/db", &out);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(out, R"({"password":"pw\u003c\u0026\u003e","port":5432,"user":"app"})");

  // The name checked against the certificate can differ from the host
  // connected to.
  setenv("VAULT_TLS_SERVER_NAME", "vault.test", 1);
  // The certificate lists vault.test among its names, so the check passes although the URL holds
  // another host.
  err = MakeVault(Settings(vault.URL()))->Get(base::Background(), "secret/app/db", &out);
  EXPECT_FALSE(err) << err.Message();
  // That name is no more than the certificate's: the Host header still
  // names the address, as Go's client sends it.
  ASSERT_FALSE(vault.Requests().empty());
  EXPECT_EQ(vault.Requests().back().Header("host"),
            vault.URL().substr(std::string("https://").size()));
  // The CA is still trusted here; only the name, which the certificate does not list, makes the
  // call fail.
  setenv("VAULT_TLS_SERVER_NAME", "wrong.test", 1);
  err = MakeVault(Settings(vault.URL(), R"(,"max_retries":1)"))
            ->Get(base::Background(), "secret/app/db", &out);
  EXPECT_NE(base::As<StoreUnavailableError>(err), nullptr);
  // The environment is shared by the whole process, so tests run later would inherit these
  // settings.
  unsetenv("VAULT_TLS_SERVER_NAME");
  unsetenv("VAULT_CACERT");
}

}  // namespace
}  // namespace norq::kv::testing
