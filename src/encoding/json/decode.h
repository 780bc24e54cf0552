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

#include <functional>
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

// Hears each member of the outermost object once its value was read: the
// key, unquoted as fields are matched (valid during the call only), and
// the value's text.
using MemberVisitor = std::function<void(std::string_view key, std::string_view value)>;

// Unmarshal that also tells members about every member of data's outermost
// object (none when data is no object), in the order of the text,
// duplicates included, as they are decoded. Nothing is told after an error
// that ends the decoding.
base::Error UnmarshalValueMembers(std::string_view data, const reflect::TypeInfo& t, void* v,
                                  const MemberVisitor& members, const DecodeOptions& opts = {});

// Hears each element of an array after it was decoded: that decoding's
// error and the element's text (valid while the document is).
using ElementVisitor = std::function<void(base::Error err, std::string_view text)>;

// A JSON array decoded one element at a time into *v, a value of slice's
// element type, each element as Unmarshal would decode its text alone (an
// error of its own, the values that do not fit skipped within it); element
// is told after each and may take *v and reset it. The document is
// syntax-checked once, first, so nothing of a malformed one is decoded; a
// document other than an array reaches no element and answers what
// Unmarshal into a value of slice would (nothing for null). Readers that
// need an exact member which a case-insensitive field match would hide
// pass members. Type errors count their Offset from the start of data.
base::Error UnmarshalElements(std::string_view data, const reflect::TypeInfo& slice, void* v,
                              const ElementVisitor& element, const MemberVisitor* members = nullptr,
                              const DecodeOptions& opts = {});

}  // namespace norq::encoding::json
