/*
 * Reads and writes secrets that are JSON objects through a VaultClient. A raw settings text enters
 * through the factory, which checks it, sets up the client and hands both to a provider. Get and
 * Set each map the key with PhysicalPath before they call the client, so both agree on where a
 * secret lives. For version 2 of the engine, Get unwraps the nested "data" member that Set wraps
 * around the value.
 */
#include "kv/providers/vault_provider.h"

#include <cstdlib>

#include "base/gofmt.h"
#include "encoding/json/decode.h"
#include "kv/errors.h"
#include "kv/providers/file_path.h"
#include "kv/store/secret_store.h"

namespace norq::kv::providers {

namespace {

// Go's name of a JSON value's kind in unmarshal errors.
const char* KindName(const Document& v) {
  // A null value would also land in the default branch, which is why Set turns null away before it
  // asks for a name.
  switch (v.type()) {
    case Document::Type::kArray:
      return "array";
    case Document::Type::kString:
      return "string";
    case Document::Type::kNumber:
      return "number";
    case Document::Type::kBool:
      return "bool";
    default:
      return "object";
  }
}

// Slashes and white space are cut from both ends in any mix, while inner ones stay: " /team/a/ "
// gives "team/a". A text of nothing else gives "", which the factory takes as no namespace.
std::string TrimNamespace(std::string_view ns) {
  constexpr std::string_view kCut = "/ \t\n\r\f\v";
  size_t start = ns.find_first_not_of(kCut);
  if (start == std::string_view::npos) return "";
  size_t end = ns.find_last_not_of(kCut);
  return std::string(ns.substr(start, end - start + 1));
}

}  // namespace

// mount_path must come without a trailing slash, because PhysicalPath expects the slash right
// after it in the key.
VaultProvider::VaultProvider(std::unique_ptr<VaultClient> client, base::Duration timeout, bool kvv2,
                             std::string mount_path)
    : client_(std::move(client)),
      timeout_(timeout),
      kvv2_(kvv2),
      mount_path_(std::move(mount_path)) {}

base::Error VaultProvider::PhysicalPath(const std::string& key, std::string* out) const {
  if (!kvv2_) {
    *out = key;
    return base::Error();
  }
  if (!mount_path_.empty()) {
    std::string clean = CleanPath(key);
    // With mount "team/kv", key "team/kv/app" passes and becomes "team/kv/data/app".
    // "team/kvx/app" fails the slash test, and "team/kv" is too short to name a secret. The length
    // test must stay first, as it keeps the index in the last test within range.
    if (clean.size() <= mount_path_.size() + 1 ||
        clean.compare(0, mount_path_.size(), mount_path_) != 0 ||
        clean[mount_path_.size()] != '/') {
      return base::Errorf("vault: key %q is not under mount_path %q", key, mount_path_);
    }
    *out = mount_path_ + "/data" + clean.substr(mount_path_.size());
    return base::Error();
  }
  // With no mount configured, the first segment counts as the mount: "secret/app/db" becomes
  // "secret/data/app/db", and a bare "secret" becomes "secret/data".
  size_t slash = key.find('/');
  *out = slash == std::string::npos ? key + "/data"
                                    : key.substr(0, slash) + "/data" + key.substr(slash);
  return base::Error();
}

base::Error VaultProvider::Get(const base::Context& ctx, const std::string& key, std::string* out) {
  std::string path;
  if (auto err = PhysicalPath(key, &path)) return err;
  std::optional<VaultSecret> secret;
  // A failed read and an absent secret give different errors, so a caller can tell an outage from
  // a missing key.
  if (auto err = client_->Read(ctx, path, &secret)) return NewStoreUnavailableError(key, err);
  if (!secret) return NewKeyNotFoundError(key);
  // This points into secret without copying, so secret has to live until the encoding below is
  // done.
  const Document* data = &secret->data;
  if (kvv2_) {
    // Version 2 nests the secret under "data"; a deleted or destroyed
    // version has null there.
    const Document* inner = data->type() == Document::Type::kObject ? data->Find("data") : nullptr;
    if (inner == nullptr || inner->type() != Document::Type::kObject)
      return NewKeyNotFoundError(key);
    data = inner;
  }
  if (auto err = EncodeSorted(*data, true, out)) {
    return base::Errorf("vault: encode secret %q: %w", key, err);
  }
  return base::Error();
}

base::Error VaultProvider::Set(const base::Context& ctx, const std::string& key,
                               const std::string& value) {
  Document v;
  if (auto err = Document::Parse(value, &v)) {
    return base::Errorf("vault: value must be a JSON object: %w", err);
  }
  // The text null parses without error, so it needs its own test.
  if (v.IsNull()) return base::New("vault: value must be a JSON object");
  if (v.type() != Document::Type::kObject) {
    return base::Errorf("vault: value must be a JSON object: %w",
                        base::New("json: cannot unmarshal " + std::string(KindName(v)) +
                                  " into Go value of type map[string]interface {}"));
  }
  std::string path;
  if (auto err = PhysicalPath(key, &path)) return err;
  // v is moved from on either branch and must not be read after this.
  Document body = kvv2_ ? Document::Object({{"data", std::move(v)}}) : std::move(v);
  // A zero or negative time-out falls back to the store default here. Get sets no limit of its own
  // and passes on the context it was given.
  base::Duration limit = timeout_ > base::Duration() ? timeout_ : store::kDefaultTimeout;
  auto [wctx, cancel] = base::WithTimeout(ctx, limit);
  base::Error err = client_->Write(wctx, path, body);
  cancel();
  if (err) return NewStoreUnavailableError(key, err);
  return base::Error();
}

ProviderFactory NewVaultFactory() {
  return [](std::string_view raw, std::shared_ptr<Provider>* out) -> base::Error {
    if (raw.empty()) return base::New("vault: config is missing");
    VaultConfig cfg;
    if (auto err = encoding::json::Unmarshal(raw, &cfg)) {
      return base::Errorf("vault: invalid config: %w", err);
    }
    if (cfg.Token.empty()) {
      // The environment is read when the factory runs, not when it is made, and a token in the
      // settings wins over it.
      const char* env = std::getenv(kVaultTokenEnv);
      if (env != nullptr) cfg.Token = env;
    }
    if (cfg.Token.empty()) {
      return base::New(
          "vault: token is required (set it in config or the VAULT_TOKEN environment variable)");
    }
    base::Duration timeout;
    if (!cfg.Timeout.empty()) {
      if (auto err = base::ParseDuration(cfg.Timeout, &timeout)) {
        return base::Errorf("vault: invalid timeout %q: %w", cfg.Timeout, err);
      }
    }
    VaultClientConfig client_cfg = DefaultVaultClientConfig();
    // Empty texts and numbers that are not positive leave the client's defaults in place.
    if (!cfg.Address.empty()) client_cfg.address = cfg.Address;
    if (!cfg.AgentAddress.empty()) client_cfg.agent_address = cfg.AgentAddress;
    if (cfg.MaxRetries > 0) client_cfg.max_retries = static_cast<int>(cfg.MaxRetries);
    if (timeout > base::Duration()) client_cfg.timeout = timeout;
    std::unique_ptr<VaultClient> client;
    if (auto err = VaultClient::New(std::move(client_cfg), &client)) {
      return base::Errorf("vault: create client: %w", err);
    }
    client->SetToken(cfg.Token);
    if (std::string ns = TrimNamespace(cfg.Namespace); !ns.empty()) client->SetNamespace(ns);
    // "secret//" becomes "secret". A lone "/" becomes empty, which selects the first-segment rule
    // in PhysicalPath.
    std::string mount = cfg.MountPath;
    while (!mount.empty() && mount.back() == '/') mount.pop_back();
    *out = std::make_shared<VaultProvider>(std::move(client), timeout, cfg.KVVersion != 1,
                                           std::move(mount));
    return base::Error();
  };
}

}  // namespace norq::kv::providers
