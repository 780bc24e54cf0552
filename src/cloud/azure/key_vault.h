// The Key Vault secrets client: GetSecret and SetSecret over the vault's
// REST interface, authorised by a token credential. The vault tells which
// directory and scope it wants: the first request goes without a token (and
// without its body, so no secret value travels unauthenticated) and the
// vault answers 401 with a challenge naming both; the client checks that
// the challenge's resource is the vault's own domain and that the tenant is
// the credential's, keeps the challenge and sends the request again with a
// token. A failed call is a ResponseError that keeps the status, the
// headers and the body of the answer, so callers can classify it.
//
// Thread-safety: calls may run from several threads at once; the kept
// challenge, shared by copies of a client, is guarded by a mutex.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "cloud/azure/token_credential.h"
#include "httpclient/client.h"

namespace norq::cloud::azure {

inline constexpr char kKeyVaultScope[] = "https://vault.azure.net/.default";

// What a vault's 401 challenge asks for.
struct Challenge {
  std::string Scope;
  std::string TenantID;
};

// Reads a "WWW-Authenticate: Bearer authorization=..., resource=..." (or
// "authorization_uri", "scope") header and checks it against the vault's
// host.
base::Error ParseChallenge(const std::string& header, const std::string& vault_host,
                           Challenge* out);
inline constexpr char kKeyVaultAPIVersion[] = "7.4";

class ResponseError final : public base::ErrorImpl {
 public:
  ResponseError(std::string method, std::string url, httpclient::Response resp);
  // "<METHOD> <url>: RESPONSE <status>: <error code>".
  std::string Message() const override;

  std::string Method;
  std::string URL;
  long StatusCode;
  std::string ErrorCode;
  httpclient::Response RawResponse;
};

class SecretsClient {
 public:
  SecretsClient(std::string vault_url, std::shared_ptr<TokenCredential> credential,
                httpclient::Client http);

  // version empty: the latest. *value stays empty when the answer has none.
  base::Error GetSecret(const base::Context& ctx, const std::string& name,
                        const std::string& version, std::optional<std::string>* value) const;
  base::Error SetSecret(const base::Context& ctx, const std::string& name,
                        const std::string& value) const;

 private:
  base::Error Do(const base::Context& ctx, httpclient::Request req,
                 httpclient::Response* resp) const;
  base::Error Authorize(const base::Context& ctx, const Challenge& challenge,
                        httpclient::Request* req) const;

  std::string vault_url_;
  std::string vault_host_;
  std::shared_ptr<TokenCredential> credential_;
  httpclient::Client http_;
  // Shared by copies of the client, which talk to the same vault.
  struct KnownChallenge {
    std::mutex mu;
    std::optional<Challenge> value;
  };
  std::shared_ptr<KnownChallenge> challenge_ = std::make_shared<KnownChallenge>();
};

}  // namespace norq::cloud::azure
