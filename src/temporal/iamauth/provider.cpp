#include "temporal/iamauth/provider.h"

#include "base/duration.h"
#include "base/gofmt.h"

namespace norq::temporal::iamauth {

namespace {

bool IsBlank(const std::string& s) {
  return s.find_first_not_of(" \t\n\v\f\r") == std::string::npos;
}

}  // namespace

base::Error NewProvider(const base::Context&, const Config& config,
                        model::CredentialsProviderFunc*) {
  if (config.Provider.empty()) return base::New("iamauth: provider must be set");
  if (config.Provider != kProviderGCP) {
    return base::Errorf("iamauth: unsupported provider %q", config.Provider);
  }
  base::Duration margin;
  if (!IsBlank(config.RefreshBeforeExpiry)) {
    // The text is parsed as given: surrounding blanks make it invalid.
    if (base::Error err = base::ParseDuration(config.RefreshBeforeExpiry, &margin)) {
      return base::Errorf("iamauth: invalid refresh_before_expiry %q: %w",
                          config.RefreshBeforeExpiry, err);
    }
  }
  // The Google token source (application default credentials and service
  // account impersonation) is a later addition; until then a valid gcp
  // configuration fails here rather than connecting without credentials.
  return base::New(std::string(kGCPUnavailable));
}

}  // namespace norq::temporal::iamauth
