/*
 * Turns one JSON text into the store map, with blank text counted as no input.
 */
#include "kv/store_config.h"

#include "encoding/json/decode.h"

namespace norq::kv {

base::Error Stores::Decode(std::string_view value) {
  // Empty text ends here too, since the search then finds nothing and gives npos.
  if (value.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos) return base::Error();
  return encoding::json::Unmarshal(value, this);
}

}  // namespace norq::kv
