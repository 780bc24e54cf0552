// The "gcp_secret_manager" store: secret versions of Google Secret
// Manager, read under one project (and optionally one location), with the
// payload's CRC-32C checked when the service sends one.
//
// Both transports the settings name are served by the service's REST
// interface; the operations, names and answers are the same.
//
// Thread-safety: after Init the provider holds no mutable state; Get and
// Set may run from several threads at once. Init and Close run once each.
#pragma once

#include <memory>
#include <string>

#include "kv/provider.h"
#include "kv/providers/gcp/config.h"
#include "kv/providers/gcp/secret_manager.h"

namespace norq::kv::providers::gcp {

class gcpProvider final : public Provider, public Initializer, public Timeouter, public Closer {
 public:
  gcpProvider(Config cfg, base::Duration timeout);

  base::Error Init(const base::Context& ctx) override;
  base::Error Get(const base::Context& ctx, const std::string& key, std::string* out) override;
  base::Duration Timeout() const override { return timeout_; }
  base::Error Close(const base::Context& ctx) override;
  base::Error Set(const base::Context& ctx, const std::string& key, const std::string& value);

  // For tests: a client in place of the one Init makes.
  void SetClient(std::shared_ptr<secretManagerClient> client) { client_ = std::move(client); }

  std::string projectParent() const;
  std::string versionName(const std::string& key) const;
  // The service host the client talks to.
  std::string endpoint() const;
  base::Error buildAuthOptions(ClientOptions* out) const;

 private:
  Config cfg_;
  std::shared_ptr<secretManagerClient> client_;
  base::Duration timeout_;
};

base::Error validateSecretKey(const std::string& key);
base::Error classify(const std::string& key, const base::Error& err);

ProviderFactory NewFactory();

}  // namespace norq::kv::providers::gcp
