// Settings of the Vault and Consul stores, and the Vault key paths; the
// requests themselves are tested against stand-ins under tests/kv.
#include <gtest/gtest.h>

#include <cstdlib>

#include "kv/providers/cloud_factories.h"
#include "kv/providers/consul_provider.h"
#include "kv/providers/vault_provider.h"

namespace norq::kv::providers {
namespace {

// Casts to the concrete type so that tests can call Timeout and PhysicalPath. If the factory fails
// and leaves p null, the cast gives null as well, and the error is still returned.
base::Error MakeVault(const std::string& settings, std::shared_ptr<VaultProvider>* out) {
  std::shared_ptr<Provider> p;
  base::Error err = NewVaultFactory()(settings, &p);
  *out = std::dynamic_pointer_cast<VaultProvider>(p);
  return err;
}

TEST(VaultFactory, Failures) {
  // A token in the environment would stand in for the missing one and make the "token is required"
  // case pass the factory.
  unsetenv(kVaultTokenEnv);
  struct Case {
    const char* settings;
    const char* message;
  } cases[] = {
      {"", "vault: config is missing"},
      {"[", "vault: invalid config: unexpected end of JSON input"},
      {R"({"kv_version":"2"})",
       "vault: invalid config: json: cannot unmarshal string into Go struct field "
       "VaultConfig.kv_version of type int"},
      {R"({"address":"http://x"})",
       "vault: token is required (set it in config or the VAULT_TOKEN environment variable)"},
      {R"({"token":"t","timeout":"30"})",
       R"(vault: invalid timeout "30": time: missing unit in duration "30")"},
      {R"({"token":"t","address":"127.0.0.1:8200"})",
       R"(vault: create client: address "127.0.0.1:8200" is no http or https URL)"},
  };
  for (const Case& c : cases) {
    std::shared_ptr<VaultProvider> p;
    EXPECT_EQ(MakeVault(c.settings, &p).Message(), c.message) << c.settings;
  }
}

TEST(VaultFactory, TokenFromTheEnvironmentAndTimeOut) {
  setenv(kVaultTokenEnv, "env-token", 1);
  std::shared_ptr<VaultProvider> p;
  // Timeout reports what the settings ask for: 30 seconds here, and a zero Duration below, where
  // the setting is left out.
  ASSERT_FALSE(MakeVault(R"({"address":"http://127.0.0.1:8200","timeout":"30s"})", &p));
  EXPECT_EQ(p->Timeout(), base::kSecond * 30);
  ASSERT_FALSE(MakeVault(R"({"address":"http://127.0.0.1:8200"})", &p));
  EXPECT_EQ(p->Timeout(), base::Duration());
  // Cleared again so that later tests in this process do not inherit the token.
  unsetenv(kVaultTokenEnv);
  // Remote stores are wrapped by the registry, never used bare.
  EXPECT_EQ(As<Standaloner>(p), nullptr);
}

// With mount_path set, the key is cleaned and "data" goes in after the mount: "secret/app/../db/"
// becomes "secret/db", then "secret/data/db". The mount must match as a whole component with
// something below it, so "secretive/x" and plain "secret" fail. Without mount_path the first
// segment is taken as the mount and the rest is kept as written, so "a/./b" gives "a/data/./b".
// Version 3 acts like 2, while version 1 returns the key unchanged and does not check the mount.
TEST(VaultProvider, PhysicalPaths) {
  struct Case {
    const char* settings;
    const char* key;
    const char* want;  // empty: an error
  } cases[] = {
      {R"({"token":"t","mount_path":"secret"})", "secret/app/db", "secret/data/app/db"},
      {R"({"token":"t","mount_path":"secret//"})", "secret/app/../db/", "secret/data/db"},
      {R"({"token":"t","mount_path":"secret"})", "other/app", ""},
      {R"({"token":"t","mount_path":"secret"})", "secret", ""},
      {R"({"token":"t","mount_path":"secret"})", "secretive/x", ""},
      {R"({"token":"t"})", "secret/app/db", "secret/data/app/db"},
      {R"({"token":"t"})", "app", "app/data"},
      {R"({"token":"t"})", "a/./b", "a/data/./b"},
      {R"({"token":"t","kv_version":2})", "secret/x", "secret/data/x"},
      {R"({"token":"t","kv_version":3})", "secret/x", "secret/data/x"},
      {R"({"token":"t","kv_version":1,"mount_path":"secret"})", "other/../x", "other/../x"},
  };
  for (const Case& c : cases) {
    std::shared_ptr<VaultProvider> p;
    ASSERT_FALSE(MakeVault(c.settings, &p)) << c.settings;
    std::string out;
    base::Error err = p->PhysicalPath(c.key, &out);
    if (*c.want == '\0') {
      EXPECT_EQ(err.Message(),
                std::string("vault: key \"") + c.key + "\" is not under mount_path \"secret\"");
    } else {
      EXPECT_FALSE(err) << c.settings << " " << c.key;
      EXPECT_EQ(out, c.want) << c.settings << " " << c.key;
    }
  }
}

TEST(ConsulFactory, Settings) {
  std::shared_ptr<Provider> p;
  // Empty settings are valid for Consul, unlike for Vault, where they give "config is missing".
  EXPECT_FALSE(NewConsulFactory()("", &p));
  EXPECT_EQ(As<Standaloner>(p), nullptr);
  // The Consul store does not offer the Timeouter interface, so callers cannot ask it for a
  // time-out.
  EXPECT_EQ(As<Timeouter>(p), nullptr);
  // These all fail while the store is being made, before any Get; even the CA file is checked at
  // that point.
  struct Case {
    const char* settings;
    const char* message;
  } cases[] = {
      {R"({"wait_time":"5x"})",
       R"(consul: invalid wait_time "5x": time: unknown unit "x" in duration "5x")"},
      {R"({"http_auth":"user"})",
       "consul: invalid config: json: cannot unmarshal string into Go struct field "
       "ConsulConfig.http_auth of type "
       "consul.ConsulHttpAuth"},
      {R"({"tls_config":{"ca_file":"/nonexistent/ca.pem"}})",
       R"(consul: create client: Error loading CA File: "/nonexistent/ca.pem")"},
      {R"({"scheme":"ftp"})", "consul: create client: unknown protocol scheme: ftp"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NewConsulFactory()(c.settings, &p).Message(), c.message) << c.settings;
  // Zero and negative wait times parse as durations and are accepted; only malformed ones are
  // refused.
  for (const char* ok : {R"({"wait_time":"0s"})", R"({"wait_time":"-1s"})", "{}"}) {
    EXPECT_FALSE(NewConsulFactory()(ok, &p)) << ok;
  }
}

// Each message names a setting peculiar to its kind, so factories registered under the wrong name
// would be noticed. The size check also catches an extra kind, which the lookups by name would
// miss.
TEST(CloudFactories, EachKindChecksItsOwnSettings) {
  auto factories = CloudFactories();
  ASSERT_EQ(factories.size(), 3u);
  std::shared_ptr<Provider> p;
  EXPECT_EQ(factories.at("aws_secrets_manager")("{}", &p).Message(), "aws: region is required");
  EXPECT_EQ(factories.at("azure_key_vault")("{}", &p).Message(), "azure: vault_url is required");
  EXPECT_EQ(factories.at("gcp_secret_manager")("{}", &p).Message(), "gcp: project_id is required");
}

}  // namespace
}  // namespace norq::kv::providers
