// Google credentials, found and turned into access-token sources the way
// Google's client libraries do: a credentials document ("service_account",
// "authorized_user", "external_account" or "impersonated_service_account"),
// the application default credentials (GOOGLE_APPLICATION_CREDENTIALS, the
// gcloud well-known file, then the metadata server of the machine), and
// service-account impersonation through the IAM credentials service.
// Every source asks for the cloud-platform scope.
//
// Token requests go through the HTTP client given; metadata-server calls
// use short time-outs so that a machine without one fails within seconds.
// Private keys, refresh tokens, subject tokens and access tokens never
// appear in error texts.
//
// Thread-safety: the functions read files and the environment; the sources
// they return may be asked from several threads at once.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cloud/google/token_source.h"
#include "httpclient/client.h"

namespace norq::cloud::google {

struct Credentials {
  std::string Type;       // the document's "type", or "gce_metadata"
  std::string ProjectID;  // when the document names one
  std::string QuotaProjectID;
  std::shared_ptr<TokenSource> Source;  // caching, refreshes 10 seconds before expiry
};

// From a credentials document; expected_type, when not empty, must equal
// the document's "type".
base::Error CredentialsFromJSON(std::string_view json, std::string_view expected_type,
                                const httpclient::Client& http, Credentials* out);

// The application default credentials.
base::Error FindDefaultCredentials(const httpclient::Client& http, Credentials* out);

// Tokens of target_principal (a service account's e-mail), authorised by
// base, through generateAccessToken; url, when not empty, replaces the
// IAM credentials service's URL for that account.
std::shared_ptr<TokenSource> NewImpersonatedTokenSource(std::shared_ptr<TokenSource> base,
                                                        std::string target_principal,
                                                        std::vector<std::string> delegates,
                                                        const httpclient::Client& http,
                                                        std::string url = "");

// The metadata server's host: GCE_METADATA_HOST, else "169.254.169.254".
std::string MetadataHost();

}  // namespace norq::cloud::google
