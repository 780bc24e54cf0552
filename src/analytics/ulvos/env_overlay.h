// OverlayEnvironment: fills a described settings record from environment
// variables named prefix + "_" + field name, upper-cased.
//
// The naming and parsing rules are the ones operators write their
// variables against, so they are fixed: fields in declaration order;
// unexported fields and fields tagged `ignored:"true"` skipped; a field
// tagged `envconfig:"NAME"` is read from PREFIX_NAME, or else from the bare
// NAME; a nested record names its fields under PREFIX_FIELD, an embedded
// one keeps the outer prefix; `default:"..."` supplies a value for an
// unset variable and `required:"true"` makes an unset one an error.
// Values take Go's syntax as reflect::SetFromText reads it (boolean
// words, integers with base prefixes, durations, floats, text as it
// stands, comma-separated lists, a blank one empty, and "key:value" maps;
// a type with UnmarshalText decodes itself), except that a blank map value
// is one item and fails; a field of interface type is not read. The first
// bad value stops the walk; fields visited before it keep their new
// values, and the bad one may be left partly set.
//
// Thread-safety: reads the process environment; writes only *record, which
// the caller must not share while the call runs.
#pragma once

#include <string_view>

#include "base/error.h"
#include "reflect/describe.h"
#include "reflect/type_info.h"

namespace norq::analytics::ulvos {

base::Error OverlayEnvironment(std::string_view prefix, const reflect::TypeInfo& type,
                               void* record);

template <class T>
base::Error OverlayEnvironment(std::string_view prefix, T* record) {
  return OverlayEnvironment(prefix, reflect::TypeOf<T>(), record);
}

}  // namespace norq::analytics::ulvos
