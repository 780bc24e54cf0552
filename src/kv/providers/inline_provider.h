// The "inline" store: values written into the store's own settings under
// "data", looked up by key.
//
// Thread-safety: the map is fixed when the factory runs; Get may run from
// any number of threads.
#pragma once

#include <map>

#include "kv/provider.h"
#include "reflect/reflect.h"

namespace norq::kv::providers {

extern const base::Error ErrInlineEmptyKey;  // "inline: key must not be empty"

struct InlineConfig {
  reflect::Map<std::string, std::string> Data;
};
NORQ_RECORD(InlineConfig, "inline", (Data, R"(json:"data")"));

// The factory of "inline" stores; empty settings give a store with no data.
ProviderFactory NewInlineFactory();

}  // namespace norq::kv::providers
