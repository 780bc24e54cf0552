// Role credentials from AWS STS: AssumeRole, signed with base credentials,
// and AssumeRoleWithWebIdentity, authorised by a token file (the form
// Kubernetes service accounts use). Both speak STS's query protocol and
// read its XML answers.
//
// Thread-safety: the providers are immutable; wrap them in a
// CredentialsCache so that one fetch serves concurrent callers.
#pragma once

#include <memory>
#include <string>

#include "cloud/aws/credentials.h"
#include "httpclient/client.h"

namespace norq::cloud::aws {

struct AssumeRoleOptions {
  std::string RoleARN;
  std::string ExternalID;       // sent when set
  std::string RoleSessionName;  // empty: "norq-<unix nanoseconds>"
  base::Duration Duration = base::kMinute * 15;
};

class AssumeRoleProvider final : public CredentialsProvider {
 public:
  AssumeRoleProvider(std::shared_ptr<CredentialsProvider> base, std::string region,
                     AssumeRoleOptions options, httpclient::Client http);
  base::Error Retrieve(const base::Context& ctx, Credentials* out) override;

 private:
  std::shared_ptr<CredentialsProvider> base_;
  std::string region_;
  AssumeRoleOptions options_;
  httpclient::Client http_;
};

class WebIdentityRoleProvider final : public CredentialsProvider {
 public:
  WebIdentityRoleProvider(std::string region, std::string role_arn, std::string token_file,
                          std::string session_name, httpclient::Client http);
  base::Error Retrieve(const base::Context& ctx, Credentials* out) override;

 private:
  std::string region_;
  std::string role_arn_;
  std::string token_file_;
  std::string session_name_;
  httpclient::Client http_;
};

// The STS endpoint of a region: "https://sts.<region>.amazonaws.com".
std::string STSEndpoint(const std::string& region);

// The text of the first <tag> element of an XML document, entities
// decoded; *found tells whether there was one.
std::string XMLText(const std::string& xml, const std::string& tag, bool* found = nullptr);

}  // namespace norq::cloud::aws
