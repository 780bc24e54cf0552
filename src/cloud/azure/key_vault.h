// The Key Vault secrets client: GetSecret and SetSecret over the vault's
// REST interface, authorised by a token credential for the vault scope. A
// failed call is a ResponseError that keeps the status, the headers and the
// body of the answer, so callers can classify it.
//
// Thread-safety: a client is immutable; calls may run from several threads
// at once.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "cloud/azure/token_credential.h"
#include "cloud/http/client.h"

namespace norq::cloud::azure {

inline constexpr char kKeyVaultScope[] = "https://vault.azure.net/.default";
inline constexpr char kKeyVaultAPIVersion[] = "7.4";

class ResponseError final : public base::ErrorImpl {
 public:
  ResponseError(std::string method, std::string url, http::Response resp);
  // "<METHOD> <url>: RESPONSE <status>: <error code>".
  std::string Message() const override;

  std::string Method;
  std::string URL;
  long StatusCode;
  std::string ErrorCode;
  http::Response RawResponse;
};

class SecretsClient {
 public:
  SecretsClient(std::string vault_url, std::shared_ptr<TokenCredential> credential,
                http::Client http);

  // version empty: the latest. *value stays empty when the answer has none.
  base::Error GetSecret(const base::Context& ctx, const std::string& name,
                        const std::string& version, std::optional<std::string>* value) const;
  base::Error SetSecret(const base::Context& ctx, const std::string& name,
                        const std::string& value) const;

 private:
  base::Error Do(const base::Context& ctx, http::Request req, http::Response* resp) const;

  std::string vault_url_;
  std::shared_ptr<TokenCredential> credential_;
  http::Client http_;
};

}  // namespace norq::cloud::azure
