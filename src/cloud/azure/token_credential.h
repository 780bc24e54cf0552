// Azure identity credentials: each hands out access tokens for a scope
// (such as "https://vault.azure.net/.default") from the Azure
// token endpoint or from the managed-identity endpoint of the machine.
//
// Client secret, client certificate (a signed JWT assertion) and workload
// identity (the federated token file as the assertion) use the
// confidential-client flow at "<authority>/<tenant>/oauth2/v2.0/token",
// the authority being AZURE_AUTHORITY_HOST or the public cloud's. Managed
// identity asks the App Service endpoint (IDENTITY_ENDPOINT with
// IDENTITY_HEADER) when one is configured, else the instance metadata
// service, with short time-outs so that a machine without one fails fast.
// Tokens are cached per scope until five minutes before they expire.
// Secrets, assertions and tokens never appear in error texts.
//
// Thread-safety: every credential may be asked from several threads at
// once; refreshes are serialised.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "cloud/crypto/crypto.h"
#include "httpclient/client.h"

namespace norq::cloud::azure {

struct AccessToken {
  std::string Token;
  base::Time ExpiresOn;
};

class TokenCredential {
 public:
  virtual ~TokenCredential() = default;
  base::Error GetToken(const base::Context& ctx, const std::string& scope, AccessToken* out);
  // The directory the credential signs in to; empty when the platform
  // decides (managed identity).
  virtual std::string TenantID() const { return ""; }

 protected:
  virtual base::Error FetchToken(const base::Context& ctx, const std::string& scope,
                                 AccessToken* out) = 0;

 private:
  std::mutex mu_;
  std::map<std::string, AccessToken> cache_;
};

// The public cloud's authority, or AZURE_AUTHORITY_HOST.
std::string AuthorityHost();

class ClientSecretCredential final : public TokenCredential {
 public:
  ClientSecretCredential(std::string tenant_id, std::string client_id, std::string secret,
                         httpclient::Client http);

  std::string TenantID() const override { return tenant_id_; }

 protected:
  base::Error FetchToken(const base::Context& ctx, const std::string& scope,
                         AccessToken* out) override;

 private:
  std::string tenant_id_, client_id_, secret_;
  httpclient::Client http_;
};

class ClientCertificateCredential final : public TokenCredential {
 public:
  ClientCertificateCredential(std::string tenant_id, std::string client_id,
                              crypto::CertificateBundle bundle, httpclient::Client http);

  std::string TenantID() const override { return tenant_id_; }

 protected:
  base::Error FetchToken(const base::Context& ctx, const std::string& scope,
                         AccessToken* out) override;

 private:
  std::string tenant_id_, client_id_;
  crypto::CertificateBundle bundle_;
  httpclient::Client http_;
};

// The federated token file is read again for every token, as the platform
// rotates it.
class WorkloadIdentityCredential final : public TokenCredential {
 public:
  WorkloadIdentityCredential(std::string tenant_id, std::string client_id, std::string token_file,
                             httpclient::Client http);

  std::string TenantID() const override { return tenant_id_; }

 protected:
  base::Error FetchToken(const base::Context& ctx, const std::string& scope,
                         AccessToken* out) override;

 private:
  std::string tenant_id_, client_id_, token_file_;
  httpclient::Client http_;
};

// client_id empty: the system-assigned identity.
class ManagedIdentityCredential final : public TokenCredential {
 public:
  explicit ManagedIdentityCredential(std::string client_id);

 protected:
  base::Error FetchToken(const base::Context& ctx, const std::string& scope,
                         AccessToken* out) override;

 private:
  std::string client_id_;
};

}  // namespace norq::cloud::azure
