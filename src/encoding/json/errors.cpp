/*
 * Builds the message for a decoding mismatch, naming a struct field when Struct or Field is set
 * and otherwise only the type.
 */
#include "encoding/json/errors.h"

namespace norq::encoding::json {

std::string UnmarshalTypeError::Message() const {
  if (!Struct.empty() || !Field.empty()) {
    return "json: cannot unmarshal " + Value + " into Go struct field " + Struct + "." + Field +
           " of type " + Type->String();
  }
  return "json: cannot unmarshal " + Value + " into Go value of type " + Type->String();
}

}  // namespace norq::encoding::json
