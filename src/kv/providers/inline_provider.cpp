#include "kv/providers/inline_provider.h"

#include "base/gofmt.h"
#include "kv/errors.h"
#include "kv/settings_decoder.h"

namespace norq::kv::providers {

const base::Error ErrInlineEmptyKey = base::New("inline: key must not be empty");

namespace {

class InlineProvider final : public Provider, public Standaloner {
 public:
  explicit InlineProvider(std::map<std::string, std::string> data) : data_(std::move(data)) {}

  base::Error Get(const base::Context&, const std::string& key, std::string* out) override {
    if (key.empty()) return ErrInlineEmptyKey;
    auto it = data_.find(key);
    if (it == data_.end()) return NewKeyNotFoundError(key);
    *out = it->second;
    return base::Error();
  }

  bool IsStandalone() const override { return true; }

 private:
  std::map<std::string, std::string> data_;
};

}  // namespace

ProviderFactory NewInlineFactory() {
  return [](std::string_view raw, std::shared_ptr<Provider>* out) -> base::Error {
    InlineConfig cfg;
    if (!raw.empty()) {
      SettingsDecoder d;
      base::Error err = SettingsDecoder::Open(raw, "inline.Config", &d);
      if (!err) err = d.StringMap("data", &cfg.Data);
      if (err) return base::Errorf("inline: invalid config: %w", err);
    }
    *out = std::make_shared<InlineProvider>(std::move(cfg.Data));
    return base::Error();
  };
}

}  // namespace norq::kv::providers
