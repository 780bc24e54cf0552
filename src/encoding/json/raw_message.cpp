/*
 * Encodes a raw message as its own bytes, or null when nil, and decodes by handing the bytes to
 * Assign unparsed.
 */
#include "encoding/json/raw_message.h"

namespace norq::encoding::json {

base::Error RawMessage::MarshalJSON(std::string* out) const {
  *out = IsNil() ? std::string("null") : str();
  return base::Error();
}

base::Error RawMessage::UnmarshalJSON(std::string_view data) {
  Assign(data);
  return base::Error();
}

}  // namespace norq::encoding::json
