// Credentials of an IAM Identity Center (SSO) profile: the access token that
// "aws sso login" left in ~/.aws/sso/cache is exchanged for the role
// credentials of an account at the portal's GetRoleCredentials endpoint.
// The token is not refreshed here: when it has expired the error says to
// sign in again. Neither the token nor the keys appear in error texts.
//
// Thread-safety: immutable; Retrieve may run from several threads (put a
// CredentialsCache in front).
#pragma once

#include <string>

#include "cloud/aws/credentials.h"
#include "cloud/aws/shared_config.h"
#include "httpclient/client.h"

namespace norq::cloud::aws {

struct SSOSettings {
  std::string StartURL;
  std::string Region;
  std::string AccountID;
  std::string RoleName;
  // The sso-session section the profile names; empty for a profile that
  // holds sso_start_url itself. It names the token's cache file.
  std::string SessionName;
};

// Reads the SSO settings of a profile (from the profile, or the
// "sso-session" section it names); fails on missing or conflicting ones.
base::Error SSOSettingsOf(const SharedProfile& profile, SSOSettings* out);

class SSOCredentialsProvider final : public CredentialsProvider {
 public:
  SSOCredentialsProvider(SSOSettings settings, httpclient::Client http);
  base::Error Retrieve(const base::Context& ctx, Credentials* out) override;

 private:
  SSOSettings settings_;
  httpclient::Client http_;
};

}  // namespace norq::cloud::aws
