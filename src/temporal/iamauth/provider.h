// The cloud IAM source of Redis credentials.
//
// NewProvider checks the provider name and the refresh margin and then asks
// the provider's token source for a credentials callback, which the
// connection calls each time it opens a connection.
//
// Thread-safety: NewProvider may be called from any thread; the callback it
// returns is safe to call from several threads at once.
#pragma once

#include <string>

#include "base/context.h"
#include "base/error.h"
#include "temporal/model/option.h"

namespace norq::temporal::iamauth {

struct Config {
  std::string Provider;
  std::string ServiceAccount;
  std::string RefreshBeforeExpiry;
};

inline constexpr std::string_view kProviderGCP = "gcp";

base::Error NewProvider(const base::Context& ctx, const Config& config,
                        model::CredentialsProviderFunc* out);

}  // namespace norq::temporal::iamauth
