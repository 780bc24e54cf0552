/*
 * Serves secrets from Consul: the factory turns the store's JSON settings into a client
 * configuration, builds the client and hands it to the provider, whose methods are thin calls on
 * it. Settings are layered over the environment-derived defaults, so a blank one leaves the
 * default standing. Client failures come back as store-unavailable errors naming the key or
 * prefix, while a read of an absent key gets its own not-found error.
 */
#include "kv/providers/consul_provider.h"

#include "base/gofmt.h"
#include "encoding/json/decode.h"
#include "kv/errors.h"
#include "kv/store/secret_store.h"

namespace norq::kv::providers {

namespace {

// An empty setting counts as not given and keeps what dst holds, so a setting cannot blank out a
// value taken from the environment.
void SetIfGiven(std::string* dst, const std::string& value) {
  if (!value.empty()) *dst = value;
}

}  // namespace

base::Error ConsulProvider::Get(const base::Context& ctx, const std::string& key,
                                std::string* out) {
  std::optional<std::string> value;
  if (auto err = kv_client_->Get(ctx, key, &value)) return NewStoreUnavailableError(key, err);
  if (!value) return NewKeyNotFoundError(key);
  *out = std::move(*value);
  return base::Error();
}

base::Error ConsulProvider::Set(const base::Context& ctx, const std::string& key,
                                const std::string& value) {
  auto [wctx, cancel] = base::WithTimeout(ctx, store::kDefaultTimeout);
  base::Error err = kv_client_->Put(wctx, key, value);
  cancel();
  if (err) return NewStoreUnavailableError(key, err);
  return base::Error();
}

base::Error ConsulProvider::List(const base::Context& ctx, const std::string& prefix,
                                 std::map<std::string, std::string>* out) {
  out->clear();
  if (prefix.empty()) return base::New("consul: list requires a non-empty prefix");
  auto [lctx, cancel] = base::WithTimeout(ctx, store::kDefaultTimeout);
  // Pairs are gathered here and moved to out after the call has succeeded, so a failed call leaves
  // out empty.
  std::map<std::string, std::string> pairs;
  base::Error err = kv_client_->List(lctx, prefix, &pairs);
  cancel();
  if (err) return NewStoreUnavailableError(prefix, err);
  for (auto& [key, value] : pairs) {
    // Keys ending in a slash, such as "app/", are the folder markers Consul keeps beside entries
    // like "app/db", and are dropped. The empty test guards back(), which is undefined on an empty
    // string.
    if (!key.empty() && key.back() == '/') continue;
    (*out)[key] = std::move(value);
  }
  return base::Error();
}

ProviderFactory NewConsulFactory() {
  return [](std::string_view raw, std::shared_ptr<Provider>* out) -> base::Error {
    ConsulConfig cfg;
    if (!raw.empty()) {
      if (auto err = encoding::json::Unmarshal(raw, &cfg)) {
        return base::Errorf("consul: invalid config: %w", err);
      }
    }
    ConsulClientConfig client_cfg = DefaultConsulClientConfig();
    SetIfGiven(&client_cfg.address, cfg.Address);
    SetIfGiven(&client_cfg.scheme, cfg.Scheme);
    SetIfGiven(&client_cfg.datacenter, cfg.Datacenter);
    SetIfGiven(&client_cfg.token, cfg.Token);
    if (!cfg.HttpAuth.Username.empty() || !cfg.HttpAuth.Password.empty()) {
      client_cfg.basic_auth = true;
      client_cfg.username = cfg.HttpAuth.Username;
      client_cfg.password = cfg.HttpAuth.Password;
    }
    if (!cfg.WaitTime.empty()) {
      base::Duration wait;
      if (auto err = base::ParseDuration(cfg.WaitTime, &wait)) {
        return base::Errorf("consul: invalid wait_time %q: %w", cfg.WaitTime, err);
      }
      // A zero or negative wait, such as "0s", is no error but leaves the default in place.
      if (wait > base::Duration()) client_cfg.wait_time = wait;
    }
    const ConsulTLSConfig& t = cfg.TLSConfig;
    SetIfGiven(&client_cfg.tls.server_name, t.Address);
    SetIfGiven(&client_cfg.tls.ca_file, t.CAFile);
    SetIfGiven(&client_cfg.tls.ca_path, t.CAPath);
    SetIfGiven(&client_cfg.tls.cert_file, t.CertFile);
    SetIfGiven(&client_cfg.tls.key_file, t.KeyFile);
    if (t.InsecureSkipVerify) client_cfg.tls.insecure_skip_verify = true;
    std::unique_ptr<ConsulClient> client;
    if (auto err = ConsulClient::New(std::move(client_cfg), &client)) {
      return base::Errorf("consul: create client: %w", err);
    }
    *out = std::make_shared<ConsulProvider>(std::move(client));
    return base::Error();
  };
}

}  // namespace norq::kv::providers
