// Calls to AWS services that speak the JSON 1.0 or 1.1 protocol (Secrets
// Manager among them): a signed POST of a JSON body naming the operation in
// X-Amz-Target, answered by a JSON body or an error document.
//
// Thread-safety: a JSONClient is immutable; Call may run from several
// threads at once (its credentials provider serialises refreshes).
#pragma once

#include <memory>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "cloud/aws/credentials.h"
#include "httpclient/client.h"

namespace norq::cloud::aws {

struct JSONService {
  std::string display_name;          // "Secrets Manager", for error texts
  std::string signing_name;          // "secretsmanager"
  std::string target_prefix;         // "secretsmanager"
  std::string json_version = "1.1";  // "1.0" for the services of AWS JSON 1.0 (SQS)
};

class JSONClient {
 public:
  // endpoint: the service URL ("https://secretsmanager.<region>.amazonaws.com"
  // when empty; then every call fails when region is not a region's name,
  // see region.h).
  JSONClient(JSONService service, std::string region, std::string endpoint,
             std::shared_ptr<CredentialsProvider> credentials, httpclient::Client http);

  // Sends operation with the JSON request body; *response gets the JSON
  // answer. A service error is an APIError inside an operation error.
  base::Error Call(const base::Context& ctx, const std::string& operation,
                   const std::string& request, std::string* response) const;

 private:
  JSONService service_;
  std::string region_;
  std::string endpoint_;
  base::Error region_error_;
  std::shared_ptr<CredentialsProvider> credentials_;
  httpclient::Client http_;
};

}  // namespace norq::cloud::aws
