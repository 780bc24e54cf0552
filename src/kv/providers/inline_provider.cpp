/*
 * Serves lookups from a map held in memory, so a Get does no I/O. The factory decodes the raw
 * settings into an InlineConfig, copies its entries into an ordered map and moves that map into a
 * new provider. Nothing changes the map afterwards, which is why Get needs no lock.
 */
#include "kv/providers/inline_provider.h"

#include "base/gofmt.h"
#include "encoding/json/decode.h"
#include "kv/errors.h"

namespace norq::kv::providers {

const base::Error ErrInlineEmptyKey = base::New("inline: key must not be empty");

namespace {

class InlineProvider final : public Provider, public Standaloner {
 public:
  explicit InlineProvider(std::map<std::string, std::string> data) : data_(std::move(data)) {}

  base::Error Get(const base::Context&, const std::string& key, std::string* out) override {
    // Comes before the lookup, so an entry stored under "" can never be read.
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
    // Empty settings skip the decoder and leave cfg.Data empty.
    if (!raw.empty()) {
      if (auto err = encoding::json::Unmarshal(raw, &cfg)) {
        return base::Errorf("inline: invalid config: %w", err);
      }
    }
    std::map<std::string, std::string> data;
    for (const auto& [key, value] : cfg.Data) data.emplace(key, value);
    *out = std::make_shared<InlineProvider>(std::move(data));
    return base::Error();
  };
}

}  // namespace norq::kv::providers
