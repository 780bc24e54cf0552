/*
 * Turns load options, the environment and the shared files into a region and a credentials
 * provider. LoadConfig settles and checks the region first, because several providers are built
 * with it, then tries the credential sources in turn until one yields a provider. A source that is
 * absent leaves the pointer null and the search goes on, while one that is present but unusable
 * ends the load with an error. ProfileCredentials calls itself to follow source profiles. The
 * caller's Config is written only on success.
 */
#include "cloud/aws/config.h"

#include <cstdlib>

#include "base/env.h"
#include "base/gofmt.h"
#include "cloud/aws/metadata_credentials.h"
#include "cloud/aws/process_credentials.h"
#include "cloud/aws/region.h"
#include "cloud/aws/shared_config.h"
#include "cloud/aws/sso_credentials.h"
#include "cloud/aws/sts.h"

namespace norq::cloud::aws {

namespace {

// The profile chain of role_arn/source_profile is at most this long, so a
// profile that names itself cannot loop.
constexpr int kMaxProfileDepth = 8;

// Used for the final provider and also for the source of an assumed role, so that neither is asked
// again on each request.
std::shared_ptr<CredentialsProvider> Cached(std::shared_ptr<CredentialsProvider> p) {
  return std::make_shared<CredentialsCache>(std::move(p));
}

std::shared_ptr<CredentialsProvider> EnvironmentCredentials() {
  std::string id = base::Getenv("AWS_ACCESS_KEY_ID");
  // Each older name is tried on its own, so the id and the secret may come from different pairs of
  // names.
  if (id.empty()) id = base::Getenv("AWS_ACCESS_KEY");
  std::string secret = base::Getenv("AWS_SECRET_ACCESS_KEY");
  if (secret.empty()) secret = base::Getenv("AWS_SECRET_KEY");
  // Half a pair counts as no keys at all: null tells LoadConfig to go on to the next source.
  if (id.empty() || secret.empty()) return nullptr;
  return std::make_shared<StaticCredentialsProvider>(Credentials{
      id, secret, base::Getenv("AWS_SESSION_TOKEN"), "EnvConfigCredentials", false, {}});
}

// Web identity, container endpoint or instance metadata: the sources a
// machine or cluster supplies by itself.
std::shared_ptr<CredentialsProvider> PlatformCredentials(const std::string& region,
                                                         const httpclient::Client& http) {
  std::string token_file = base::Getenv("AWS_WEB_IDENTITY_TOKEN_FILE");
  std::string role = base::Getenv("AWS_ROLE_ARN");
  // Both variables are needed; a token file without a role, or the reverse, falls through to the
  // next source.
  if (!token_file.empty() && !role.empty()) {
    return std::make_shared<WebIdentityRoleProvider>(region, role, token_file,
                                                     base::Getenv("AWS_ROLE_SESSION_NAME"), http);
  }
  std::string relative = base::Getenv("AWS_CONTAINER_CREDENTIALS_RELATIVE_URI");
  std::string full = base::Getenv("AWS_CONTAINER_CREDENTIALS_FULL_URI");
  // The relative form wins when both are set and is appended to the fixed container endpoint; the
  // full form is used as it stands.
  if (!relative.empty() || !full.empty()) {
    return std::make_shared<ContainerCredentialsProvider>(
        relative.empty() ? full : kContainerEndpoint + relative,
        base::Getenv("AWS_CONTAINER_AUTHORIZATION_TOKEN"));
  }
  // Returned without a check that a metadata service exists, so this function never gives null and
  // LoadConfig always ends up with a provider.
  return std::make_shared<InstanceMetadataProvider>();
}

base::Error ProfileCredentials(const SharedProfile& p, const std::string& region,
                               const httpclient::Client& http, int depth,
                               std::shared_ptr<CredentialsProvider>* out) {
  // The first profile has depth 0, so depth 8 still passes and 9 fails. Two profiles that name
  // each other as source end here.
  if (depth > kMaxProfileDepth) {
    return base::Errorf("profile %q: source_profile chain is too long", p.name);
  }
  const std::string role = p.Get("role_arn");
  // Without a role the profile must hold credentials itself, tried in the order keys, command,
  // SSO. With a role, those settings are ignored and the code below looks for something to assume
  // it with.
  if (role.empty()) {
    if (!p.Get("aws_access_key_id").empty()) {
      // An id without its secret is reported rather than skipped, since the profile was evidently
      // meant to hold keys.
      if (p.Get("aws_secret_access_key").empty()) {
        return base::Errorf("profile %q: aws_access_key_id without aws_secret_access_key", p.name);
      }
      *out = std::make_shared<StaticCredentialsProvider>(
          Credentials{p.Get("aws_access_key_id"),
                      p.Get("aws_secret_access_key"),
                      p.Get("aws_session_token"),
                      "SharedConfigCredentials: " + p.name,
                      false,
                      {}});
      return base::Error();
    }
    if (!p.Get("web_identity_token_file").empty()) {
      return base::Errorf("profile %q: web_identity_token_file requires role_arn", p.name);
    }
    if (!p.Get("credential_process").empty()) {
      *out = std::make_shared<ProcessCredentialsProvider>(p.Get("credential_process"));
      return base::Error();
    }
    // Either key marks an SSO profile. SSOSettingsOf checks the settings now, so a bad profile
    // fails the load and not the first request.
    if (!p.Get("sso_start_url").empty() || !p.Get("sso_session").empty()) {
      SSOSettings sso;
      if (auto err = SSOSettingsOf(p, &sso)) return err;
      *out = std::make_shared<SSOCredentialsProvider>(std::move(sso), http);
      return base::Error();
    }
    return base::Errorf("profile %q holds no credentials", p.name);
  }
  // A token file takes precedence over source_profile and credential_source, because exchanging
  // the token needs no other credentials.
  if (!p.Get("web_identity_token_file").empty()) {
    *out = std::make_shared<WebIdentityRoleProvider>(region, role, p.Get("web_identity_token_file"),
                                                     p.Get("role_session_name"), http);
    return base::Error();
  }
  std::shared_ptr<CredentialsProvider> source;
  const std::string source_profile = p.Get("source_profile");
  const std::string credential_source = p.Get("credential_source");
  if (!source_profile.empty()) {
    SharedProfile sp;
    bool found = false;
    if (auto err = LoadSharedProfile(source_profile, &sp, &found)) return err;
    // The message names the missing source profile, not the one that refers to it.
    if (!found) return base::Errorf("failed to get shared config profile, %s", source_profile);
    // A source profile that names itself uses its own keys, not its role.
    if (source_profile == p.name) sp.values.erase("role_arn");
    // The source may itself assume a role, so chains work: each level wraps the provider made by
    // the level below.
    if (auto err = ProfileCredentials(sp, region, http, depth + 1, &source)) return err;
  } else if (credential_source == "Environment") {
    source = EnvironmentCredentials();
    // LoadConfig treats missing environment keys as a reason to move on, but here the profile
    // asked for them by name, so it is an error.
    if (!source) return base::Errorf("profile %q: no credentials in the environment", p.name);
  } else if (credential_source == "Ec2InstanceMetadata") {
    source = std::make_shared<InstanceMetadataProvider>();
  } else if (credential_source == "EcsContainer") {
    source = PlatformCredentials(region, http);
  } else {
    return base::Errorf("profile %q: role_arn needs source_profile or credential_source", p.name);
  }
  // The source gets its own cache below, so renewing the role's credentials need not fetch the
  // source's again.
  AssumeRoleOptions ro;
  ro.RoleARN = role;
  ro.ExternalID = p.Get("external_id");
  ro.RoleSessionName = p.Get("role_session_name");
  *out = std::make_shared<AssumeRoleProvider>(Cached(source), region, ro, http);
  return base::Error();
}

// The region when none is given, as the SDKs find it: AWS_REGION,
// AWS_DEFAULT_REGION, then the profile's "region".
base::Error DefaultRegion(const std::string& profile, std::string* out) {
  *out = base::Getenv("AWS_REGION");
  // The files are read only when both variables are empty, so a broken file cannot fail a load
  // whose region comes from the environment.
  if (out->empty()) *out = base::Getenv("AWS_DEFAULT_REGION");
  if (!out->empty()) return base::Error();
  SharedProfile p;
  bool found = false;
  if (auto err = LoadSharedProfile(profile.empty() ? DefaultProfileName() : profile, &p, &found))
    return err;
  // A missing profile is no error here and leaves the region empty.
  if (found) *out = p.Get("region");
  return base::Error();
}

}  // namespace

base::Error LoadConfig(const LoadOptions& options, Config* out) {
  Config c;
  c.Region = options.Region;
  if (c.Region.empty()) {
    if (auto err = DefaultRegion(options.Profile, &c.Region)) return err;
  }
  // Checked before any provider is built, so no provider is made with a region that fails the
  // check.
  if (auto err = CheckRegion(c.Region)) return err;
  c.HTTP = options.HTTP;
  std::shared_ptr<CredentialsProvider> creds = options.Credentials;
  // Credentials given in the options skip the profile's, though the profile may still have
  // supplied the region above.
  if (!creds && !options.Profile.empty()) {
    SharedProfile p;
    bool found = false;
    if (auto err = LoadSharedProfile(options.Profile, &p, &found)) return err;
    // A profile asked for by name must exist; falling back to other credentials could act as the
    // wrong account.
    if (!found) return base::Errorf("failed to get shared config profile, %s", options.Profile);
    if (auto err = ProfileCredentials(p, c.Region, c.HTTP, 0, &creds)) return err;
  }
  // Reached with creds still null only when the options gave neither credentials nor a profile.
  if (!creds) creds = EnvironmentCredentials();
  if (!creds) {
    SharedProfile p;
    bool found = false;
    const std::string name = DefaultProfileName();
    if (auto err = LoadSharedProfile(name, &p, &found)) return err;
    // AWS_PROFILE naming a profile that does not exist is an error; a
    // missing "default" just moves on.
    if (!found && name != "default")
      return base::Errorf("failed to get shared config profile, %s", name);
    // A profile with only settings such as region is passed over. Calling ProfileCredentials on it
    // would fail with "holds no credentials" instead of letting the platform sources have their
    // turn.
    if (found &&
        !(p.Get("role_arn").empty() && p.Get("aws_access_key_id").empty() &&
          p.Get("web_identity_token_file").empty() && p.Get("credential_process").empty() &&
          p.Get("sso_session").empty() && p.Get("sso_start_url").empty())) {
      if (auto err = ProfileCredentials(p, c.Region, c.HTTP, 0, &creds)) return err;
    }
  }
  if (!creds) creds = PlatformCredentials(c.Region, c.HTTP);
  // The cache goes around every provider, also one the caller passed in.
  c.Credentials = Cached(creds);
  *out = std::move(c);
  return base::Error();
}

}  // namespace norq::cloud::aws
