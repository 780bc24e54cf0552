/*
 * Turns a store's raw JSON settings into a Config and refuses values that contradict each other.
 * The steps build on one another: parseConfig fills the struct, validate compares its fields, and
 * parsedTimeout converts the time-out text, which validate leaves alone. A check returns at the
 * first problem, so one attempt reports one fault.
 */
#include "kv/providers/aws/config.h"

#include "base/gofmt.h"
#include "encoding/json/decode.h"
#include "neturl/url.h"

namespace norq::kv::providers::aws {

base::Error parseConfig(std::string_view raw, Config* out) {
  if (raw.empty()) return base::New("aws: config is missing");
  if (auto err = encoding::json::Unmarshal(raw, out))
    return base::Errorf("aws: invalid config: %w", err);
  return base::Error();
}

base::Error validateEndpoint(const std::string& endpoint) {
  neturl::URL u;
  if (auto err = neturl::ParseURL(endpoint, &u)) {
    return base::Errorf("aws: invalid endpoint %q: %w", endpoint, err);
  }
  if ((u.Scheme != "http" && u.Scheme != "https") || u.Host.empty()) {
    return base::Errorf("aws: invalid endpoint %q: want an http(s) URL", endpoint);
  }
  return base::Error();
}

base::Error Config::validate() const {
  if (Region.empty()) return base::New("aws: region is required");
  // Unequal emptiness means that one half is set alone. From here on AccessKeyID stands for the
  // pair, in the checks below and in Init.
  if (AccessKeyID.empty() != SecretAccessKey.empty()) {
    return base::New("aws: access_key_id and secret_access_key must be set together");
  }
  if (!SessionToken.empty() && AccessKeyID.empty()) {
    return base::New("aws: session_token set without access_key_id/secret_access_key");
  }
  if (!Profile.empty() && !AccessKeyID.empty()) {
    return base::New("aws: profile and static access keys are mutually exclusive");
  }
  if (RoleARN.empty() && !ExternalID.empty())
    return base::New("aws: external_id set without role_arn");
  if (RoleARN.empty() && !RoleSessionName.empty()) {
    return base::New("aws: role_session_name set without role_arn");
  }
  if (!VersionStage.empty() && !VersionID.empty()) {
    return base::New("aws: version_stage and version_id are mutually exclusive");
  }
  if (!Endpoint.empty()) return validateEndpoint(Endpoint);
  return base::Error();
}

base::Error Config::parsedTimeout(base::Duration* out) const {
  *out = base::Duration();
  if (Timeout.empty()) return base::Error();
  base::Duration d;
  if (auto err = base::ParseDuration(Timeout, &d)) {
    return base::Errorf("aws: invalid timeout %q: %w", Timeout, err);
  }
  // Zero and negative values leave *out at zero, so "-3s" is accepted and counts as no time-out.
  if (d > base::Duration()) *out = d;
  return base::Error();
}

}  // namespace norq::kv::providers::aws
