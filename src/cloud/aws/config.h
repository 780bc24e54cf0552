// The AWS configuration a client is made from: the region and the
// credentials, found the way AWS's SDKs find them.
//
// Region: the one given, else AWS_REGION, AWS_DEFAULT_REGION, then the
// "region" of the profile given, AWS_PROFILE or "default".
//
// Credentials, first that applies: the static keys given; the named profile
// given; the environment (AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY,
// AWS_SESSION_TOKEN); the profile AWS_PROFILE or "default" of the shared
// files when it exists; a web identity (AWS_WEB_IDENTITY_TOKEN_FILE with
// AWS_ROLE_ARN); the container credentials endpoint; the instance metadata
// service. A profile may hold keys, a credential_process command, an SSO
// account and role, or a role_arn assumed with the credentials of its
// source_profile or its credential_source. Nothing is fetched while loading: credentials are
// fetched, and cached until shortly before they expire, at the first
// request.
//
// Thread-safety: LoadConfig reads the environment and the shared files; the
// result is safe to use from several threads.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "cloud/aws/credentials.h"
#include "httpclient/client.h"

namespace norq::cloud::aws {

struct LoadOptions {
  std::string Region;
  std::shared_ptr<CredentialsProvider> Credentials;  // static keys, when set
  std::string Profile;                               // a named profile, when set
  httpclient::Client HTTP;                           // for STS
};

struct Config {
  std::string Region;
  std::shared_ptr<CredentialsProvider> Credentials;  // cached
  httpclient::Client HTTP;
};

// Fails when a named profile does not exist or cannot be used, and when the
// region found is not a region's name (region.h).
base::Error LoadConfig(const LoadOptions& options, Config* out);

}  // namespace norq::cloud::aws
