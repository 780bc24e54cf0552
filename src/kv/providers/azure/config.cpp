/*
 * Reads the JSON settings of a Key Vault store, checks them, and builds the credential and client
 * they describe. The calls are meant to run in order: parseConfig fills the Config, validate
 * checks the vault URL and then the credential fields, and only then do credential and newClient
 * use them. Those last two do not repeat the checks, so an empty tenant or a bad URL would go
 * straight into the objects they build. The timeout is checked apart, by parsedTimeout.
 */
#include "kv/providers/azure/config.h"

#include <re2/re2.h>

#include <fstream>
#include <sstream>

#include "base/ascii.h"
#include "base/gofmt.h"
#include "encoding/json/decode.h"
#include "kv/providers/azure/secrets_client.h"
#include "neturl/url.h"

namespace norq::kv::providers::azure {

namespace {

// Matches the bare 8-4-4-4-12 hex form in either case, without braces. The static is compiled on
// first use and shared by later calls, and C++ makes that first use thread-safe.
const RE2& guidRe() {
  static const RE2 re(
      "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$");
  return re;
}

// Both validateCredential and credential go through this default, so an unset type is checked and
// built as the same kind.
std::string EffectiveType(const std::string& t) { return t.empty() ? "managed_identity" : t; }

base::Error requireGUID(const char* field, const std::string& value) {
  if (value.empty()) return base::Errorf("azure: %s is required", field);
  if (!RE2::FullMatch(value, guidRe())) return base::Errorf("azure: %s must be a GUID", field);
  return base::Error();
}

base::Error requireIDs(const Config& c) {
  // The tenant is checked first, so when both ids are missing the error names tenant_id.
  if (auto err = requireGUID("tenant_id", c.TenantID)) return err;
  return requireGUID("client_id", c.ClientID);
}

// Every call returns a new client, so a credential and the secrets client share these limits but
// not one client object.
httpclient::Client HTTP() {
  httpclient::Options o;
  o.timeout = base::kSecond * 10;
  o.max_attempts = 3;
  return httpclient::Client(o);
}

}  // namespace

base::Error parseConfig(std::string_view raw, Config* out) {
  // Tested before decoding so that absent settings get their own message and not a JSON syntax
  // error.
  if (raw.empty()) return base::New("azure: config is missing");
  if (auto err = encoding::json::Unmarshal(raw, out))
    return base::Errorf("azure: invalid config: %w", err);
  return base::Error();
}

base::Error Config::validate() const {
  if (auto err = validateVaultURL()) return err;
  return validateCredential();
}

base::Error Config::validateVaultURL() const {
  if (VaultURL.empty()) return base::New("azure: vault_url is required");
  neturl::URL u;
  // A text without a scheme, such as "v.vault.azure.net", is refused here as well, since its
  // scheme cannot equal "https".
  if (neturl::ParseURL(VaultURL, &u) || u.Scheme != "https" || u.Host.empty()) {
    return base::New("azure: vault_url must be an https URL");
  }
  if ((!u.Path.empty() && u.Path != "/") || !u.RawQuery.empty()) {
    return base::Errorf("azure: vault_url must be a bare host with no path or query, got %q",
                        VaultURL);
  }
  // The host as written, port included: a port makes the suffix miss.
  const std::string host = base::ToLowerASCII(u.Host);
  // The suffixes are lower case, which is why the host was folded first: "V.VAULT.AZURE.CN" is
  // caught as "v.vault.azure.cn".
  if (host.ends_with(kUSGovVaultSuffix) || host.ends_with(kChinaVaultSuffix)) {
    return base::Errorf(
        "azure: vault_url %q targets a sovereign cloud but only Azure Public is supported",
        VaultURL);
  }
  return base::Error();
}

base::Error Config::validateCredential() const {
  const std::string type = EffectiveType(CredentialType);
  if (type == "managed_identity") {
    // This is the one type where client_id may be empty; if given, it must still be a GUID.
    if (!ClientID.empty() && !RE2::FullMatch(ClientID, guidRe()))
      return base::New("azure: client_id must be a GUID");
    return base::Error();
  }
  if (type == "workload_identity") {
    if (auto err = requireIDs(*this)) return err;
    if (FederatedTokenFile.empty()) {
      return base::New(
          "azure: federated_token_file is required for the workload_identity credential_type");
    }
    return base::Error();
  }
  if (type == "client_secret") {
    if (auto err = requireIDs(*this)) return err;
    if (ClientSecret.empty())
      return base::New("azure: client_secret is required for the client_secret credential_type");
    return base::Error();
  }
  if (type == "client_certificate") {
    if (auto err = requireIDs(*this)) return err;
    if (ClientCertificateFile.empty()) {
      return base::New(
          "azure: client_certificate_file is required for the client_certificate credential_type");
    }
    return base::Error();
  }
  // An empty type has already become managed_identity, so the text quoted here is never empty.
  return base::Errorf("azure: unsupported or insecure credential_type %q", CredentialType);
}

base::Error Config::parsedTimeout(base::Duration* out) const {
  *out = base::Duration();
  // Zero in out means "no timeout set". An empty setting and a negative one such as "-1m" both end
  // up there, "5s" gives five seconds, and text that does not parse is an error.
  if (Timeout.empty()) return base::Error();
  base::Duration d;
  if (auto err = base::ParseDuration(Timeout, &d))
    return base::Errorf("azure: invalid timeout %q: %w", Timeout, err);
  if (d > base::Duration()) *out = d;
  return base::Error();
}

base::Error Config::credential(std::shared_ptr<cloud::azure::TokenCredential>* out) const {
  const std::string type = EffectiveType(CredentialType);
  // These branches must name the same types as validateCredential: a type added only there would
  // pass the checks and then fail in the last branch.
  if (type == "managed_identity") {
    *out = std::make_shared<cloud::azure::ManagedIdentityCredential>(ClientID);
  } else if (type == "workload_identity") {
    *out = std::make_shared<cloud::azure::WorkloadIdentityCredential>(TenantID, ClientID,
                                                                      FederatedTokenFile, HTTP());
  } else if (type == "client_secret") {
    *out = std::make_shared<cloud::azure::ClientSecretCredential>(TenantID, ClientID, ClientSecret,
                                                                  HTTP());
  } else if (type == "client_certificate") {
    // The certificate is read once, while the credential is built, so a file replaced later is not
    // picked up by this credential. Binary mode keeps the bytes unchanged for the parser.
    std::ifstream f(ClientCertificateFile, std::ios::binary);
    if (!f) {
      return base::Errorf(
          "azure: read client_certificate_file: %w",
          base::Errorf("open %s: no such file or directory", ClientCertificateFile));
    }
    std::stringstream ss;
    ss << f.rdbuf();
    cloud::crypto::CertificateBundle bundle;
    if (auto err = cloud::crypto::ParseCertificates(ss.str(), ClientCertificatePassword, &bundle)) {
      return base::Errorf("azure: parse client_certificate_file: %w", err);
    }
    *out = std::make_shared<cloud::azure::ClientCertificateCredential>(TenantID, ClientID,
                                                                       std::move(bundle), HTTP());
  } else {
    return base::Errorf("azure: unsupported credential_type %q", CredentialType);
  }
  return base::Error();
}

base::Error Config::newClient(std::shared_ptr<cloud::azure::TokenCredential> credential,
                              std::shared_ptr<secretsClient>* out) const {
  *out = NewSecretsClient(cloud::azure::SecretsClient(VaultURL, std::move(credential), HTTP()));
  return base::Error();
}

}  // namespace norq::kv::providers::azure
