/*
 * Looks secrets up in the process environment, joining the configured prefix and the key into a
 * variable name on each call. The factory decodes the settings and does not judge them; a missing
 * prefix is reported by the lookup instead.
 */
#include "kv/providers/env_provider.h"

#include <cstdlib>

#include "base/gofmt.h"
#include "base/strings.h"
#include "encoding/json/decode.h"

namespace norq::kv::providers {

const base::Error ErrPrefixRequired = base::New("env: prefix is required");

namespace {

class EnvProvider final : public Provider, public Standaloner {
 public:
  explicit EnvProvider(EnvConfig cfg) : cfg_(std::move(cfg)) {}

  base::Error Get(const base::Context&, const std::string& path, std::string* out) override {
    if (cfg_.Prefix.empty() && !cfg_.AllowNoPrefix) return ErrPrefixRequired;
    // With prefix "app_", key "db_pass" and Uppercase set, the name is "app_DB_PASS"; the prefix
    // keeps its case, so it must be configured exactly as the variable spells it.
    std::string name = cfg_.Prefix + (cfg_.Uppercase ? base::ToUpper(path) : path);
    const char* value = std::getenv(name.c_str());
    // An unset variable reads as the empty text, as os.Getenv gives it.
    *out = value == nullptr ? "" : value;
    return base::Error();
  }

  bool IsStandalone() const override { return true; }

 private:
  EnvConfig cfg_;
};

}  // namespace

ProviderFactory NewEnvFactory() {
  return [](std::string_view raw, std::shared_ptr<Provider>* out) -> base::Error {
    EnvConfig cfg;
    if (!raw.empty()) {
      if (auto err = encoding::json::Unmarshal(raw, &cfg)) {
        return base::Errorf("env: invalid config: %w", err);
      }
    }
    *out = std::make_shared<EnvProvider>(std::move(cfg));
    return base::Error();
  };
}

}  // namespace norq::kv::providers
