// The configuration of the secret stores, as it stands under the member
// "kv" of the configuration document: a map of store names, each with a
// provider type, a required flag and the provider's own settings.
//
// Thread-safety: plain values.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "kv/json_value.h"
#include "kv/provider_type.h"

namespace norq::kv {

struct StoreConfig {
  ProviderType Type;  // "type"
  bool Required = false;  // "required": a failure of this store fails the registry
  // "config": the provider's settings as JSON text, empty when absent.
  std::string Config;
};

// Store name to its configuration.
class Stores {
 public:
  std::map<std::string, StoreConfig> map;

  // Fills the map from a JSON object of store name to configuration, as the
  // environment binder hands over one variable. A blank value changes
  // nothing.
  base::Error Decode(std::string_view value);
};

struct Config {
  // "stores"; empty when the configuration has none (Go's nil map).
  std::optional<kv::Stores> Stores;
};

// Reads a Config from its JSON value (the member "kv").
base::Error DecodeConfig(const JsonValue& v, Config* out);

}  // namespace norq::kv
