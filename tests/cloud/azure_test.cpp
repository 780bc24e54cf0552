// The Key Vault store against the stand-in's token endpoint, managed
// identity endpoint and vault, with each kind of credential.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include <fstream>

#include "kv/errors.h"
#include "kv/providers/azure/provider.h"
#include "testing_resolve.h"
#include "testing_standin.h"

namespace norq::cloud::testing {
namespace {

constexpr char kTenant[] = "11111111-2222-3333-4444-555555555555";
constexpr char kClient[] = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
constexpr char kVault[] = "https://norq-test.vault.azure.net";

// credential is appended after the client_id value, so it must start with a comma, as in
// ,"credential_type":"client_secret". Vault, tenant and client are fixed here; cases that need
// another vault or no tenant write their JSON by hand.
std::string Settings(const std::string& credential) {
  return std::string(R"({"vault_url":")") + kVault + R"(","tenant_id":")" + kTenant +
         R"(","client_id":")" + kClient + "\"" + credential + "}";
}

std::string Store(const std::string& settings) {
  return R"({"az":{"type":"azure_key_vault","required":true,"config":)" + settings + "}}";
}

// The stand-in's certificate and key as a PKCS #12 archive with password.
void WritePKCS12(const std::string& pem_file, const std::string& out_file, const char* password) {
  FILE* f = fopen(pem_file.c_str(), "r");
  // ASSERT macros need a function that returns void and leave just that function, so a failure
  // here is recorded but the calling test goes on.
  ASSERT_NE(f, nullptr);
  // Both reads share one stream, and each goes forward to the next block of its kind. The
  // certificate must therefore come before the key in the file; in the reverse order the first
  // read would pass over the key and the second would find none.
  X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
  EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  fclose(f);
  ASSERT_TRUE(cert && key);
  // The null argument means no further CA certificates, and the zeros choose OpenSSL's default
  // ciphers, iteration counts and key type.
  PKCS12* p12 = PKCS12_create(password, "norq", key, cert, nullptr, 0, 0, 0, 0, 0);
  ASSERT_NE(p12, nullptr);
  FILE* o = fopen(out_file.c_str(), "wb");
  i2d_PKCS12_fp(o, p12);
  fclose(o);
  // PKCS12_create does not take over the certificate or the key, so all three objects are released
  // here.
  PKCS12_free(p12);
  X509_free(cert);
  EVP_PKEY_free(key);
}

TEST(AzureStore, ResolvesReferencesWithEachCredential) {
  NORQ_REQUIRE_CLOUD_STANDIN(standin);
  unsetenv("IDENTITY_ENDPOINT");
  unsetenv("AZURE_AUTHORITY_HOST");
  // The archive has to exist, with this password, before the PKCS #12 row builds its provider.
  WritePKCS12(standin.File("azure-client.pem"), standin.File("azure-client.p12"), "p12-pass");
  // Without trimming, the current version keeps its newline: new-password\n. In the second row
  // db-password/0123abcd pins a version and db-password/ with an empty version reads the current
  // one; brackets and bar are plain text, giving [old-password|new-password]. The last two rows
  // name no credential type and so use a managed identity; a client_id makes it the user-assigned
  // one.
  struct Case {
    const char* name;
    std::string settings;
    std::string reference;
    std::string want;
  } cases[] = {
      {"client secret",
       Settings(R"(,"credential_type":"client_secret","client_secret":"azure-client-secret")"),
       "kv://az/db-password", "new-password\n"},
      {"client secret, trimmed, pinned version",
       Settings(
           R"(,"credential_type":"client_secret","client_secret":"azure-client-secret","trim_trailing_newline":true)"),
       "[$kv{az:db-password/0123abcd}|$kv{az:db-password/}]", "[old-password|new-password]"},
      {"certificate from PEM",
       Settings(R"(,"credential_type":"client_certificate","client_certificate_file":")" +
                standin.File("azure-client.pem") + "\""),
       "kv://az/db-password/0123abcd", "old-password"},
      {"certificate from PKCS #12",
       Settings(R"(,"credential_type":"client_certificate","client_certificate_file":")" +
                standin.File("azure-client.p12") + R"(","client_certificate_password":"p12-pass")"),
       "kv://az/db-password/0123abcd", "old-password"},
      {"workload identity",
       Settings(R"(,"credential_type":"workload_identity","federated_token_file":")" +
                standin.File("azure-federated-token") + "\""),
       "kv://az/db-password/0123abcd", "old-password"},
      {"system-assigned managed identity", std::string(R"({"vault_url":")") + kVault + "\"}",
       "kv://az/db-password/0123abcd", "old-password"},
      {"user-assigned managed identity",
       std::string(R"({"vault_url":")") + kVault + R"(","client_id":")" + kClient + "\"}",
       "kv://az/db-password/0123abcd", "old-password"},
  };
  for (const Case& c : cases) {
    std::string out;
    base::Error err = ResolveReference(Store(c.settings), c.reference, &out);
    EXPECT_FALSE(err) << c.name << ": " << err.Message();
    EXPECT_EQ(out, c.want) << c.name;
  }
}

// No Init step is needed here, and an error of the factory is returned like one of the read, which
// CertificateFileProblemsFailTheFactory relies on. Each call builds its own provider, so nothing
// learned from a vault carries over to the next call.
base::Error Get(const std::string& settings, const std::string& key, std::string* out) {
  std::shared_ptr<kv::Provider> p;
  if (auto err = kv::providers::azure::NewFactory()(settings, &p)) return err;
  return p->Get(base::Background(), key, out);
}

TEST(AzureStore, ClassifiesTheVaultsAnswers) {
  NORQ_REQUIRE_CLOUD_STANDIN(standin);
  const std::string settings =
      Settings(R"(,"credential_type":"client_secret","client_secret":"azure-client-secret")");
  std::string out;
  base::Error err = Get(settings, "absent", &out);
  EXPECT_NE(base::As<kv::KeyNotFoundError>(err), nullptr) << err.Message();
  // The messages contain a request id that varies, so only their start and end are compared. The
  // same status can mean two things: disabled and forbidden both end in RESPONSE 403: Forbidden,
  // but the first gets a message of its own and the second is an unavailable store.
  struct Case {
    const char* key;
    const char* prefix;  // "" for StoreUnavailableError
    const char* ends;
  } cases[] = {
      {"disabled", "azure: secret disabled for \"disabled\": x-ms-request-id kv-req-",
       "RESPONSE 403: Forbidden"},
      {"soft-deleted",
       "azure: secret \"soft-deleted\" is soft-deleted; recover or purge it: x-ms-request-id ",
       "RESPONSE 409: Conflict"},
      {"bad-request", "azure: invalid secret request for \"bad-request\": x-ms-request-id ",
       "RESPONSE 400: BadParameter"},
      {"forbidden", "", "RESPONSE 403: Forbidden"},
      {"broken", "", "RESPONSE 500: InternalError"},
  };
  for (const Case& c : cases) {
    err = Get(settings, c.key, &out);
    const std::string msg = err.Message();
    if (*c.prefix) {
      EXPECT_EQ(msg.rfind(c.prefix, 0), 0u) << msg;
    } else {
      const auto* su = base::As<kv::StoreUnavailableError>(err);
      ASSERT_NE(su, nullptr) << msg;
      // The request id is looked for in the wrapped error, because the outer message need not
      // begin with it.
      EXPECT_EQ(su->Err.Message().rfind("x-ms-request-id kv-req-", 0), 0u) << msg;
    }
    EXPECT_TRUE(msg.ends_with(c.ends)) << msg;
  }
  // An answer without a value is an error, not an empty secret.
  err = Get(settings, "no-value", &out);
  ASSERT_NE(base::As<kv::StoreUnavailableError>(err), nullptr);
  EXPECT_EQ(base::As<kv::StoreUnavailableError>(err)->Err.Message(), "azure: nil secret value");
  // A wrong client secret: the vault sees only the unauthenticated first
  // request and the secret is not repeated in the error.
  err = Get(Settings(R"(,"credential_type":"client_secret","client_secret":"not-the-secret")"),
            "db-password", &out);
  ASSERT_NE(base::As<kv::StoreUnavailableError>(err), nullptr);
  EXPECT_NE(err.Message().find("invalid_client"), std::string::npos) << err.Message();
  EXPECT_EQ(err.Message().find("not-the-secret"), std::string::npos);
}

// The vault names its tenant and resource in a 401 challenge; the client
// learns it once per client, sends no secret value before it has a token,
// and refuses a challenge for another domain or another tenant.
TEST(AzureStore, VaultChallenge) {
  NORQ_REQUIRE_CLOUD_STANDIN(standin);
  const std::string secret =
      R"(,"credential_type":"client_secret","client_secret":"azure-client-secret")";
  // The provider is kept for both reads instead of calling Get, which would build a new one each
  // time. One challenge after two reads shows that the second reused what the first had learned.
  std::shared_ptr<kv::Provider> p;
  ASSERT_FALSE(kv::providers::azure::NewFactory()(Settings(secret), &p));
  std::string out;
  ASSERT_FALSE(p->Get(base::Background(), "db-password", &out));
  ASSERT_FALSE(p->Get(base::Background(), "db-password/0123abcd", &out));
  EXPECT_EQ(out, "old-password");
  EXPECT_EQ(standin.Count("kv-challenge"), 1);
  // A second provider has no token yet, so its very first request is the write, the case in which
  // the value could leave too early.
  std::shared_ptr<kv::Provider> fresh;
  ASSERT_FALSE(kv::providers::azure::NewFactory()(Settings(secret), &fresh));
  auto* fresh_az = dynamic_cast<kv::providers::azure::azureProvider*>(fresh.get());
  ASSERT_NE(fresh_az, nullptr);
  // The stand-in refuses writes; what matters is that the value never
  // went out with the unauthenticated first request.
  EXPECT_TRUE(fresh_az->Set(base::Background(), "new-secret", "the-value"));
  // One challenge for each of the two providers.
  EXPECT_EQ(standin.Count("kv-challenge"), 2);
  EXPECT_EQ(standin.Count("kv-unauthenticated-body"), 0);

  // Taken before the refused cases, so that the later comparison sees just the tokens they asked
  // for.
  const int tokens = standin.Count("azure");
  // Both rows use the right client secret, so the vault's challenge alone causes the refusal. The
  // second message spells out the value of kTenant and must change along with it.
  struct Case {
    const char* vault;
    std::string credential;
    const char* message;  // "" when the read succeeds
  } cases[] = {
      {"https://norq-foreign.vault.azure.net", secret,
       "key vault: the challenge's resource \"vault.example.net\" is not the domain of the vault "
       "\"norq-foreign.vault.azure.net\""},
      {"https://norq-tenant2.vault.azure.net", secret,
       "key vault: the vault belongs to tenant \"99999999-2222-3333-4444-555555555555\", the "
       "credential to tenant \"11111111-2222-3333-4444-555555555555\""},
  };
  for (const Case& c : cases) {
    std::string settings = std::string(R"({"vault_url":")") + c.vault + R"(","tenant_id":")" +
                           kTenant + R"(","client_id":")" + kClient + "\"" + c.credential + "}";
    base::Error err = Get(settings, "db-password", &out);
    const auto* su = base::As<kv::StoreUnavailableError>(err);
    ASSERT_NE(su, nullptr) << c.vault << ": " << err.Message();
    EXPECT_EQ(su->Err.Message(), c.message);
  }
  // Neither refused challenge cost a token.
  EXPECT_EQ(standin.Count("azure"), tokens);
  // A managed identity has no tenant of its own and follows the vault's.
  EXPECT_FALSE(Get(R"({"vault_url":"https://norq-tenant2.vault.azure.net"})", "db-password", &out));
}

TEST(AzureStore, CertificateFileProblemsFailTheFactory) {
  NORQ_REQUIRE_CLOUD_STANDIN(standin);
  // Written again here so that this test does not depend on another having run first.
  WritePKCS12(standin.File("azure-client.pem"), standin.File("azure-client.p12"), "p12-pass");
  std::ofstream(standin.File("junk.pem")) << "not a certificate";
  // The rows fail at successive stages: opening the file, recognising its format and decrypting
  // it. Only the start of the message is compared, since the first one goes on after the word
  // open.
  struct Case {
    std::string file;
    const char* password;
    const char* message;
  } cases[] = {
      {standin.File("absent.pem"), "", "azure: read client_certificate_file: open "},
      {standin.File("junk.pem"), "",
       "azure: parse client_certificate_file: data is neither PEM nor PKCS #12"},
      {standin.File("azure-client.p12"), "wrong",
       "azure: parse client_certificate_file: pkcs12: decryption password incorrect or archive "
       "damaged"},
  };
  for (const Case& c : cases) {
    std::string out;
    base::Error err =
        Get(Settings(R"(,"credential_type":"client_certificate","client_certificate_file":")" +
                     c.file + R"(","client_certificate_password":")" + c.password + "\""),
            "db-password", &out);
    EXPECT_EQ(err.Message().rfind(c.message, 0), 0u) << err.Message();
  }
}

}  // namespace
}  // namespace norq::cloud::testing
