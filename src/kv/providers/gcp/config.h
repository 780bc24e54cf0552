// The settings of the "gcp_secret_manager" store and their checks,
// including the external-account check that admits only Google's endpoints
// and, for AWS-sourced identities, only the AWS instance metadata service.
//
// Thread-safety: a plain value; the checks read only the credentials file.
#pragma once

#include <string>
#include <string_view>

#include "base/duration.h"
#include "base/error.h"
#include "encoding/json/document.h"
#include "reflect/describe.h"

namespace norq::kv::providers::gcp {

struct Config {
  std::string ProjectID;
  std::string QuotaProjectID;
  std::string Location;
  std::string CredentialsType;
  std::string CredentialsFile;
  std::string CredentialsJSON;
  std::string ImpersonateServiceAccount;
  reflect::Slice<std::string> ImpersonateDelegates;
  std::string Timeout;
  bool TrimTrailingNewline = false;
  std::string Transport;

  base::Error validate() const;
  base::Error validateCredentials() const;
  base::Error validateExternalAccount() const;
  base::Error parsedTimeout(base::Duration* out) const;
};
NORQ_RECORD(Config, "gcp", (ProjectID, R"(json:"project_id")"),
            (QuotaProjectID, R"(json:"quota_project_id")"), (Location, R"(json:"location")"),
            (CredentialsType, R"(json:"credentials_type")"),
            (CredentialsFile, R"(json:"credentials_file")"),
            (CredentialsJSON, R"(json:"credentials_json")"),
            (ImpersonateServiceAccount, R"(json:"impersonate_service_account")"),
            (ImpersonateDelegates, R"(json:"impersonate_delegates")"),
            (Timeout, R"(json:"timeout")"),
            (TrimTrailingNewline, R"(json:"trim_trailing_newline")"),
            (Transport, R"(json:"transport")"));

struct credentialSource {
  std::string URL;
  encoding::json::Document Executable;
  std::string EnvironmentID;
  std::string RegionURL;
  std::string IMDSv2SessionTokenURL;
};
NORQ_RECORD(credentialSource, "gcp", (URL, R"(json:"url")"), (Executable, R"(json:"executable")"),
            (EnvironmentID, R"(json:"environment_id")"), (RegionURL, R"(json:"region_url")"),
            (IMDSv2SessionTokenURL, R"(json:"imdsv2_session_token_url")"));

struct externalAccount {
  std::string Type;
  std::string TokenURL;
  std::string ServiceAccountImpersonationURL;
  credentialSource CredentialSource;
};
NORQ_RECORD(externalAccount, "gcp", (Type, R"(json:"type")"), (TokenURL, R"(json:"token_url")"),
            (ServiceAccountImpersonationURL, R"(json:"service_account_impersonation_url")"),
            (CredentialSource, R"(json:"credential_source")"));

inline constexpr std::string_view kGoogleAPIDomain = "googleapis.com";

base::Error parseConfig(std::string_view raw, Config* out);
// Whether url parses and its host (port removed) is the Google API domain
// or a subdomain of it.
bool isGoogleEndpoint(const std::string& url);

}  // namespace norq::kv::providers::gcp
