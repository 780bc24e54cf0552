/*
 * Adapts the Azure SDK-style vault client to the interface the provider calls. Each method
 * forwards its arguments and returns the error unchanged, which matters because classify looks for
 * the ResponseError inside it.
 */
#include "kv/providers/azure/secrets_client.h"

namespace norq::kv::providers::azure {

namespace {

class vaultClient final : public secretsClient {
 public:
  explicit vaultClient(cloud::azure::SecretsClient c) : c_(std::move(c)) {}
  base::Error GetSecret(const base::Context& ctx, const std::string& name,
                        const std::string& version, std::optional<std::string>* value) override {
    return c_.GetSecret(ctx, name, version, value);
  }
  base::Error SetSecret(const base::Context& ctx, const std::string& name,
                        const std::string& value) override {
    return c_.SetSecret(ctx, name, value);
  }

 private:
  cloud::azure::SecretsClient c_;
};

}  // namespace

// Takes over the client by move; the result is shared, so it lives as long as its last holder.
std::shared_ptr<secretsClient> NewSecretsClient(cloud::azure::SecretsClient client) {
  return std::make_shared<vaultClient>(std::move(client));
}

}  // namespace norq::kv::providers::azure
