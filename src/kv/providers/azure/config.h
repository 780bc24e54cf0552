// The settings of the "azure_key_vault" store, their checks, and the
// credential and client they build.
//
// Thread-safety: a plain value; the checks are pure, credential reads the
// certificate file.
#pragma once

#include <memory>
#include <string>

#include "base/duration.h"
#include "base/error.h"
#include "cloud/azure/token_credential.h"
#include "reflect/describe.h"

namespace norq::kv::providers::azure {

class secretsClient;

struct Config {
  std::string VaultURL;
  std::string CredentialType;
  std::string TenantID;
  std::string ClientID;
  std::string ClientSecret;
  std::string ClientCertificateFile;
  std::string ClientCertificatePassword;
  std::string FederatedTokenFile;
  std::string Timeout;
  bool TrimTrailingNewline = false;

  base::Error validate() const;
  base::Error validateVaultURL() const;
  base::Error validateCredential() const;
  base::Error parsedTimeout(base::Duration* out) const;
  base::Error credential(std::shared_ptr<cloud::azure::TokenCredential>* out) const;
  base::Error newClient(std::shared_ptr<cloud::azure::TokenCredential> credential,
                        std::shared_ptr<secretsClient>* out) const;
};
NORQ_RECORD(Config, "azure", (VaultURL, R"(json:"vault_url")"),
            (CredentialType, R"(json:"credential_type")"), (TenantID, R"(json:"tenant_id")"),
            (ClientID, R"(json:"client_id")"), (ClientSecret, R"(json:"client_secret")"),
            (ClientCertificateFile, R"(json:"client_certificate_file")"),
            (ClientCertificatePassword, R"(json:"client_certificate_password")"),
            (FederatedTokenFile, R"(json:"federated_token_file")"), (Timeout, R"(json:"timeout")"),
            (TrimTrailingNewline, R"(json:"trim_trailing_newline")"));

// The Key Vault host suffixes of the national clouds this store refuses.
inline constexpr char kUSGovVaultSuffix[] = ".vault.usgovcloudapi.net";
inline constexpr char kChinaVaultSuffix[] = ".vault.azure.cn";

base::Error parseConfig(std::string_view raw, Config* out);

}  // namespace norq::kv::providers::azure
