// The configuration of the secret stores, as it stands under the member
// "kv" of the configuration document: a map of store names, each with a
// provider type, a required flag and the provider's own settings.
//
// The records are described for the project's JSON layer, which decodes
// them with Go's rules.
//
// Thread-safety: plain values.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "encoding/json/raw_message.h"
#include "kv/provider_type.h"
#include "reflect/reflect.h"

namespace norq::kv {

struct StoreConfig {
  ProviderType Type;      // "type"
  bool Required = false;  // "required": a failure of this store fails the registry
  // "config": the provider's settings as JSON text; nil when absent.
  encoding::json::RawMessage Config;
};
NORQ_RECORD(StoreConfig, "kv", (Type, R"(json:"type")"), (Required, R"(json:"required")"),
            (Config, R"(json:"config,omitempty")"));

// Store name to its configuration.
struct Stores : reflect::Map<std::string, StoreConfig> {
  using reflect::Map<std::string, StoreConfig>::Map;

  // Fills the map from a JSON object of store name to configuration, as the
  // environment binder hands over one variable. A blank value changes
  // nothing.
  base::Error Decode(std::string_view value);
};
NORQ_NAMED(Stores, "kv", "Stores");

struct Config {
  // "stores"; nil when the configuration has none.
  kv::Stores Stores;
};
NORQ_RECORD(Config, "kv", (Stores, R"(json:"stores")"));

}  // namespace norq::kv
