// Credentials from the metadata endpoints of the machine or container the
// process runs on: the EC2 instance metadata service (version 2, with its
// session token) and the ECS/EKS container credentials endpoint.
//
// Both use short time-outs and few attempts, so that a process started
// where no such endpoint exists fails within seconds with a clear error
// instead of hanging at start-up.
//
// Thread-safety: the providers are immutable; wrap them in a
// CredentialsCache.
#pragma once

#include <string>

#include "cloud/aws/credentials.h"
#include "httpclient/client.h"

namespace norq::cloud::aws {

inline constexpr char kIMDSEndpoint[] = "http://169.254.169.254";
inline constexpr char kContainerEndpoint[] = "http://169.254.170.2";

// The options of metadata requests: 1 second per attempt, 2 attempts.
httpclient::Options MetadataHTTPOptions();

class InstanceMetadataProvider final : public CredentialsProvider {
 public:
  explicit InstanceMetadataProvider(
      httpclient::Client http = httpclient::Client(MetadataHTTPOptions()));
  base::Error Retrieve(const base::Context& ctx, Credentials* out) override;

 private:
  httpclient::Client http_;
};

// AWS_CONTAINER_CREDENTIALS_RELATIVE_URI (below kContainerEndpoint) or
// AWS_CONTAINER_CREDENTIALS_FULL_URI, with AWS_CONTAINER_AUTHORIZATION_TOKEN
// as the Authorization header when set.
class ContainerCredentialsProvider final : public CredentialsProvider {
 public:
  ContainerCredentialsProvider(std::string url, std::string authorization,
                               httpclient::Client http = httpclient::Client(MetadataHTTPOptions()));
  base::Error Retrieve(const base::Context& ctx, Credentials* out) override;

 private:
  std::string url_;
  std::string authorization_;
  httpclient::Client http_;
};

}  // namespace norq::cloud::aws
