// Settings checks, key checks and error classification of the Key Vault
// store; requests through the real client are tested against a stand-in
// under tests/cloud.
#include "kv/providers/azure/provider.h"

#include <gtest/gtest.h>

#include "kv/errors.h"

namespace norq::kv::providers::azure {
namespace {

// Has the required 8-4-4-4-12 shape; one value serves as both tenant and client id, since the
// checks never compare them.
constexpr char kGUID[] = "11111111-2222-3333-4444-555555555555";

// Runs the whole factory chain and keeps only the error; a provider that was built is dropped on
// return.
base::Error Make(const std::string& settings) {
  std::shared_ptr<Provider> p;
  return NewFactory()(settings, &p);
}

// The fields are spliced in before the closing brace, so a non-empty argument must start with its
// own comma, as in ,"timeout":"1y".
std::string WithCredential(const std::string& fields) {
  return R"({"vault_url":"https://v.vault.azure.net")" + fields + "}";
}

TEST(AzureFactory, RefusesBadSettings) {
  // Both ids are valid here, so the cases that add them get past requireIDs and fail on the secret
  // or file their type needs.
  const std::string ids =
      std::string(R"(,"tenant_id":")") + kGUID + R"(","client_id":")" + kGUID + "\"";
  // Each case passes the checks that come before the one it aims at, because the factory stops at
  // the first error. The timeout case, for instance, needs a valid URL and may leave out the
  // credential type, which defaults to managed_identity.
  struct Case {
    std::string settings;
    std::string message;
  } cases[] = {
      {"", "azure: config is missing"},
      {R"({"vault_url":1})",
       "azure: invalid config: json: cannot unmarshal number into Go struct field Config.vault_url "
       "of type string"},
      {"{}", "azure: vault_url is required"},
      {R"({"vault_url":"http://v.vault.azure.net"})", "azure: vault_url must be an https URL"},
      {R"({"vault_url":"v.vault.azure.net"})", "azure: vault_url must be an https URL"},
      {R"({"vault_url":"https://v.vault.azure.net/secrets"})",
       R"(azure: vault_url must be a bare host with no path or query, got "https://v.vault.azure.net/secrets")"},
      {R"({"vault_url":"https://v.vault.azure.net/?a=b"})",
       R"(azure: vault_url must be a bare host with no path or query, got "https://v.vault.azure.net/?a=b")"},
      {R"({"vault_url":"https://v.vault.usgovcloudapi.net"})",
       R"(azure: vault_url "https://v.vault.usgovcloudapi.net" targets a sovereign cloud but only Azure Public is supported)"},
      {R"({"vault_url":"https://V.VAULT.AZURE.CN/"})",
       R"(azure: vault_url "https://V.VAULT.AZURE.CN/" targets a sovereign cloud but only Azure Public is supported)"},
      {WithCredential(R"(,"client_id":"abc")"), "azure: client_id must be a GUID"},
      {WithCredential(R"(,"credential_type":"client_secret")"), "azure: tenant_id is required"},
      {WithCredential(R"(,"credential_type":"client_secret","tenant_id":"t")"),
       "azure: tenant_id must be a GUID"},
      {WithCredential(std::string(R"(,"credential_type":"client_secret","tenant_id":")") + kGUID +
                      "\""),
       "azure: client_id is required"},
      {WithCredential(R"(,"credential_type":"client_secret")" + ids),
       "azure: client_secret is required for the client_secret credential_type"},
      {WithCredential(R"(,"credential_type":"workload_identity")" + ids),
       "azure: federated_token_file is required for the workload_identity credential_type"},
      {WithCredential(R"(,"credential_type":"client_certificate")" + ids),
       "azure: client_certificate_file is required for the client_certificate credential_type"},
      {WithCredential(R"(,"credential_type":"device_code")"),
       R"(azure: unsupported or insecure credential_type "device_code")"},
      {WithCredential(R"(,"timeout":"1y")"),
       R"(azure: invalid timeout "1y": time: unknown unit "y" in duration "1y")"},
  };
  for (const Case& c : cases) EXPECT_EQ(Make(c.settings).Message(), c.message) << c.settings;
}

TEST(AzureFactory, AcceptsWhatTheChecksAllow) {
  // Covers a trailing slash, an upper-case scheme, and a managed identity with a client id and a
  // negative timeout.
  for (const std::string& ok : {
           std::string(R"({"vault_url":"https://v.vault.azure.net/"})"),
           std::string(R"({"vault_url":"HTTPS://v.vault.usgovcloudapi.net:443"})"),  // a port hides
                                                                                     // the suffix
           WithCredential(std::string(R"(,"client_id":")") + kGUID + R"(","timeout":"-1m")"),
       }) {
    std::shared_ptr<Provider> p;
    ASSERT_FALSE(NewFactory()(ok, &p)) << ok;
    // Two of the settings have no timeout and one has "-1m"; parsedTimeout turns all three into
    // zero.
    EXPECT_EQ(As<Timeouter>(p)->Timeout(), base::Duration());
  }
}

TEST(AzureProvider, KeyChecks) {
  // An empty message marks a key that must be accepted. For refused keys the name and version
  // columns are not compared.
  struct Case {
    const char* key;
    const char* name;
    const char* version;
    const char* message;
  } cases[] = {
      {"db", "db", "", ""},
      {"db/", "db", "", ""},
      {"db/0123abcd", "db", "0123abcd", ""},
      {"", "", "", "azure: empty secret key"},
      {"/v1", "", "", "azure: empty secret key"},
      {"db_pw", "", "",
       R"(azure: secret key "db_pw" must be a bare secret name ([A-Za-z0-9-]); full URLs and paths are not allowed)"},
      {"db/v/1", "", "",
       R"(azure: secret key "db/v/1" has too many path segments (want name or name/version))"},
      {"db/ab-cd", "", "", R"(azure: secret version "ab-cd" is not a valid version identifier)"},
  };
  for (const Case& c : cases) {
    std::string name, version;
    base::Error err = validateSecretKey(c.key, &name, &version);
    EXPECT_EQ(err ? err.Message() : "", c.message) << c.key;
    // After a refusal the name may already be filled, as "db_pw" is, so the outputs are checked
    // only on success.
    if (!err) {
      EXPECT_EQ(name, c.name);
      EXPECT_EQ(version, c.version);
    }
  }
}

// Builds the error a failed vault request would give. An empty request_id leaves the header out
// altogether, which lets a test reach the path of annotateRequestID that adds nothing.
base::Error VaultError(long status, const std::string& body, const std::string& request_id) {
  httpclient::Response resp;
  resp.status = status;
  resp.body = body;
  if (!request_id.empty()) resp.headers.emplace_back("x-ms-request-id", request_id);
  return base::Error::From<cloud::azure::ResponseError>(
      "GET", "https://v.vault.azure.net/secrets/k/", resp);
}

TEST(AzureProvider, Classification) {
  const std::string disabled =
      R"({"error":{"code":"Forbidden","innererror":{"code":"SecretDisabled"}}})";
  // The expected text reads from the outside in: the prefix from classify, the request id, then
  // the response error with the outer code "Forbidden". The inner code only picks the branch and
  // does not show up.
  EXPECT_EQ(classify("k", VaultError(403, disabled, "r-1")).Message(),
            "azure: secret disabled for \"k\": x-ms-request-id r-1: GET "
            "https://v.vault.azure.net/secrets/k/: "
            "RESPONSE 403: Forbidden");
  // With no header and no code in the body, both the request id and the part after the status are
  // missing.
  EXPECT_EQ(classify("k", VaultError(400, "{}", "")).Message(),
            "azure: invalid secret request for \"k\": GET https://v.vault.azure.net/secrets/k/: "
            "RESPONSE 400");
  // Checked by type alone, since a 404 is replaced by a new error and not wrapped.
  EXPECT_NE(base::As<KeyNotFoundError>(classify("k", VaultError(404, "", "r"))), nullptr);
  // Three ways to end as unavailable: a 403 without an inner code, a 403 whose body is not JSON,
  // and a status that the switch does not list.
  for (base::Error err : {VaultError(403, R"({"error":{"code":"Forbidden"}})", "r-2"),
                          VaultError(403, "<html>", "r-2"), VaultError(500, "", "r-2")}) {
    base::Error got = classify("k", err);
    const auto* su = base::As<StoreUnavailableError>(got);
    ASSERT_NE(su, nullptr) << got.Message();
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(su->Err.Message().rfind("x-ms-request-id r-2: ", 0), 0u) << got.Message();
    // The original error must still be found through both wrappers, the request id and the
    // unavailable error.
    EXPECT_TRUE(base::Is(got, err));
  }
  // A bare deadline error holds no ResponseError and so takes the early return in classify.
  EXPECT_NE(base::As<StoreUnavailableError>(classify("k", base::DeadlineExceeded)), nullptr);
}

}  // namespace
}  // namespace norq::kv::providers::azure
