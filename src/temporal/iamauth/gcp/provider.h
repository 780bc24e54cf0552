// The Google source of Redis IAM credentials: access tokens of the
// application default credentials, or of a service account impersonated
// with them, handed out as the password of the user "default".
//
// Tokens are cached and fetched again only once the cached one is within
// the refresh margin of its expiry, at the moment a connection asks. The
// first token is fetched at construction, so a missing identity fails
// start-up instead of the first connection. Token requests use the HTTP
// client the context carries (httpclient::WithClient), else one with a
// 30-second time-out; the context is kept for every later fetch.
//
// Thread-safety: NewCredentialsProvider may be called from any thread; the
// callback may be called from several threads at once, and one fetch
// serves every caller waiting for a refresh.
#pragma once

#include <string>

#include "base/context.h"
#include "base/duration.h"
#include "base/error.h"
#include "temporal/model/option.h"

namespace norq::temporal::iamauth::gcp {

struct Config {
  std::string ServiceAccount;
  base::Duration RefreshBeforeExpiry;  // zero or less: 5 minutes
};

inline constexpr char kUsername[] = "default";
inline constexpr base::Duration kDefaultRefreshMargin = base::kMinute * 5;

base::Error NewCredentialsProvider(const base::Context& ctx, const Config& config,
                                   model::CredentialsProviderFunc* out);

}  // namespace norq::temporal::iamauth::gcp
