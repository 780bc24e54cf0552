#include "temporal/iamauth/gcp/provider.h"

#include "base/gofmt.h"
#include "cloud/google/credentials.h"
#include "httpclient/client.h"

namespace norq::temporal::iamauth::gcp {

base::Error NewCredentialsProvider(const base::Context& ctx, const Config& config,
                                   model::CredentialsProviderFunc* out) {
  const httpclient::Client http = httpclient::ClientFrom(ctx, httpclient::Client());
  cloud::google::Credentials adc;
  std::shared_ptr<cloud::google::TokenSource> source;
  if (!config.ServiceAccount.empty()) {
    if (auto err = cloud::google::FindDefaultCredentials(http, &adc)) {
      return base::Errorf("gcp iam: configuring impersonation for %q: %w", config.ServiceAccount,
                          err);
    }
    source = cloud::google::NewImpersonatedTokenSource(adc.Source, config.ServiceAccount, {}, http);
  } else {
    if (auto err = cloud::google::FindDefaultCredentials(http, &adc)) {
      return base::Errorf("gcp iam: resolving application default credentials: %w", err);
    }
    source = adc.Source;
  }
  const base::Duration margin = config.RefreshBeforeExpiry > base::Duration()
                                    ? config.RefreshBeforeExpiry
                                    : kDefaultRefreshMargin;
  source = cloud::google::WithRefreshMargin(source, margin);
  cloud::google::Token first;
  if (auto err = source->GetToken(ctx, &first)) {
    return base::Errorf("gcp iam: minting initial access token: %w", err);
  }
  *out = [source, ctx](const base::Context&, std::string* username,
                       std::string* password) -> base::Error {
    cloud::google::Token token;
    if (auto err = source->GetToken(ctx, &token)) {
      username->clear();
      password->clear();
      return base::Errorf("gcp iam: fetching access token: %w", err);
    }
    *username = kUsername;
    *password = token.AccessToken;
    return base::Error();
  };
  return base::Error();
}

}  // namespace norq::temporal::iamauth::gcp
