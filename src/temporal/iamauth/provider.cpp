#include "temporal/iamauth/provider.h"

#include "base/duration.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "temporal/iamauth/gcp/provider.h"

namespace norq::temporal::iamauth {

base::Error NewProvider(const base::Context& ctx, const Config& config,
                        model::CredentialsProviderFunc* out) {
  if (config.Provider.empty()) return base::New("iamauth: provider must be set");
  if (config.Provider != kProviderGCP) {
    return base::Errorf("iamauth: unsupported provider %q", config.Provider);
  }
  base::Duration margin;
  if (!base::TrimSpace(config.RefreshBeforeExpiry).empty()) {
    // The text is parsed as given: surrounding blanks make it invalid.
    if (base::Error err = base::ParseDuration(config.RefreshBeforeExpiry, &margin)) {
      return base::Errorf("iamauth: invalid refresh_before_expiry %q: %w",
                          config.RefreshBeforeExpiry, err);
    }
  }
  return gcp::NewCredentialsProvider(ctx, {config.ServiceAccount, margin}, out);
}

}  // namespace norq::temporal::iamauth
