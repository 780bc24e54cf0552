// The Secrets Manager operations the store uses, behind an interface so
// that the store's classification can be tested against a fake, and their
// client over AWS's JSON protocol.
//
// Thread-safety: the client is immutable; calls may run from several
// threads at once.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "cloud/aws/json_protocol.h"

namespace norq::kv::providers::aws {

struct GetSecretValueInput {
  std::string SecretId;
  std::string VersionId;     // sent when set
  std::string VersionStage;  // sent when set
};

struct GetSecretValueOutput {
  std::optional<std::string> SecretString;
  std::optional<std::string> SecretBinary;  // decoded bytes
};

class secretsManagerAPI {
 public:
  virtual ~secretsManagerAPI() = default;
  virtual base::Error CreateSecret(const base::Context& ctx, const std::string& name,
                                   const std::string& secret_string) = 0;
  virtual base::Error GetSecretValue(const base::Context& ctx, const GetSecretValueInput& in,
                                     GetSecretValueOutput* out) = 0;
  virtual base::Error PutSecretValue(const base::Context& ctx, const std::string& secret_id,
                                     const std::string& secret_string) = 0;
};

std::unique_ptr<secretsManagerAPI> NewSecretsManagerClient(cloud::aws::JSONClient client);

}  // namespace norq::kv::providers::aws
