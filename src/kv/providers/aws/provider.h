// The "aws_secrets_manager" store: secrets of AWS Secrets Manager, read by
// name or ARN, with the credentials of the store's settings (static keys,
// a profile, or the default chain), optionally through an assumed role.
//
// Thread-safety: after Init the provider holds no mutable state; Get and
// Set may run from several threads at once.
#pragma once

#include <memory>
#include <string>

#include "kv/provider.h"
#include "kv/providers/aws/config.h"
#include "kv/providers/aws/secrets_manager.h"

namespace norq::kv::providers::aws {

class awsProvider final : public Provider, public Initializer, public Timeouter {
 public:
  awsProvider(Config cfg, base::Duration timeout);

  // Builds the client; contacts no service.
  base::Error Init(const base::Context& ctx) override;
  base::Error Get(const base::Context& ctx, const std::string& key, std::string* out) override;
  base::Duration Timeout() const override { return timeout_; }
  base::Error Set(const base::Context& ctx, const std::string& key, const std::string& value);

  // For tests: a client in place of the one Init makes.
  void SetClient(std::shared_ptr<secretsManagerAPI> client) { client_ = std::move(client); }

  base::Error validateSecretKey(const std::string& key) const;
  base::Error classify(const std::string& key, const base::Error& err) const;

 private:
  Config cfg_;
  std::shared_ptr<secretsManagerAPI> client_;
  base::Duration timeout_;
};

ProviderFactory NewFactory();

}  // namespace norq::kv::providers::aws
