// Marshal and MarshalIndent: any described value to the exact bytes Go
// 1.19's encoding/json writes for the same data.
//
// Records walk their cached field plans (fields.h); a type's own
// MarshalJSON (or MarshalText, written as a string) takes precedence over
// its kind, as Go's Marshaler and TextMarshaler do; time.Time is written as
// RFC 3339 with nanoseconds; []byte as base64; nil slices, maps, pointers
// and interfaces as null.
//
// Thread-safety: reentrant; values are only read.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "reflect/describe.h"
#include "reflect/type_info.h"

namespace norq::encoding::json {

struct EncodeOptions {
  // Go's default; Encoder.SetEscapeHTML(false) turns it off.
  bool escape_html = true;
  // Lists and maps that were never set are written as [] and {} instead of
  // null, at every depth: the form of the ORM's JSON columns.
  bool nil_as_empty = false;
};

// Appends the encoding of the value v of type t to *out. On error *out is
// left as it was.
base::Error AppendValue(std::string* out, const reflect::TypeInfo& t, const void* v,
                        const EncodeOptions& opts = {});

// json.Marshal: *out holds exactly the encoding (cleared on error).
template <class T>
base::Error Marshal(const T& v, std::string* out, const EncodeOptions& opts = {}) {
  out->clear();
  return AppendValue(out, reflect::TypeOf<T>(), &v, opts);
}

// Marks *text, the result of the MarshalJSON that the encoder is calling,
// as written the way this package writes (valid JSON without white space,
// with '<', '>', '&', U+2028 and U+2029 escaped inside strings), so that
// the encoder takes it as it stands instead of checking and compacting it
// again, as it must for texts of unknown origin. A writer whose nested
// values write themselves through MarshalJSON would otherwise check each
// text once for every level that encloses it. Call it last, on the string
// the method was handed; it holds for that call only, and nothing is
// marked when text is another string.
void MarkCompact(const std::string& text);

// json.MarshalIndent.
base::Error MarshalIndentValue(std::string* out, const reflect::TypeInfo& t, const void* v,
                               std::string_view prefix, std::string_view indent);
template <class T>
base::Error MarshalIndent(const T& v, std::string* out, std::string_view prefix,
                          std::string_view indent) {
  out->clear();
  return MarshalIndentValue(out, reflect::TypeOf<T>(), &v, prefix, indent);
}

}  // namespace norq::encoding::json
