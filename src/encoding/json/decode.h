// Unmarshal: a JSON document into any described value with Go 1.19's
// encoding/json rules.
//
// The whole document is syntax-checked first, so a malformed one changes
// nothing. Keys match fields exactly, then ignoring case; unknown keys are
// skipped; the last of duplicate keys wins; null leaves non-pointer values
// unchanged and nils pointers, slices, maps and interfaces. A value that
// does not fit its destination is skipped and the first such mismatch is
// returned after the rest was decoded, as Go does ("json: cannot unmarshal
// string into Go struct field X.y of type int"). A type's own
// UnmarshalJSON (or UnmarshalText, for strings) takes precedence; an error
// from it ends the decoding at once.
//
// Thread-safety: reentrant; the destination must not be shared while it is
// filled.
#pragma once

#include <string_view>

#include "base/error.h"
#include "reflect/describe.h"
#include "reflect/type_info.h"

namespace norq::encoding::json {

struct DecodeOptions {
  // Decoder.UseNumber: numbers into interface{} become Number (their text)
  // instead of float64.
  bool use_number = false;
  // Decoder.DisallowUnknownFields.
  bool disallow_unknown_fields = false;
  // Not in encoding/json: a number with a fraction or an exponent fills an
  // integer with its integer part (the fraction dropped) instead of being
  // a type mismatch, as settings decoded from a map of values expect.
  bool truncate_fractions = false;
};

base::Error UnmarshalValue(std::string_view data, const reflect::TypeInfo& t, void* v,
                           const DecodeOptions& opts = {});

template <class T>
base::Error Unmarshal(std::string_view data, T* v, const DecodeOptions& opts = {}) {
  return UnmarshalValue(data, reflect::TypeOf<T>(), v, opts);
}

}  // namespace norq::encoding::json
