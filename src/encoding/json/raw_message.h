// RawMessage: Go's json.RawMessage, an encoded JSON value kept as its
// bytes, passed through decoding and encoding unchanged (the encoder still
// compacts it and applies its HTML escaping, as Go does).
//
// Thread-safety: a plain value.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "reflect/bytes.h"
#include "reflect/describe.h"

namespace norq::encoding::json {

struct RawMessage : reflect::Bytes {
  using reflect::Bytes::Bytes;

  // A nil message encodes as null.
  base::Error MarshalJSON(std::string* out) const;
  base::Error UnmarshalJSON(std::string_view data);
};
NORQ_NAMED(RawMessage, "json", "RawMessage");

}  // namespace norq::encoding::json
