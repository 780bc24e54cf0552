// SetFromText: sets a described value from one text, in the syntax in
// which Go programs read settings from environment variables.
//
// A type that decodes itself from text (UnmarshalText) does so; a pointer
// gets a fresh value when it is nil and the text goes to its target;
// time.Duration takes duration notation ("1h30m"); booleans take
// strconv.ParseBool's words; integers strconv's base prefixes (0x, 0o,
// 0b, a leading 0) within their kind's bit size; floats strconv.ParseFloat;
// text and []byte take the text as it stands. A list is the text split at
// every ",", each item set as its element type, and a blank text (only
// white space, as strings.TrimSpace sees it) is an empty list. A map is
// "key:value" items split at ","; an item without exactly one ":" fails
// with "invalid map item: %q". Any other kind fails with "unsupported type
// %s".
//
// On failure *v may be partly set (a list or map holds the items before
// the bad one); a caller that must keep the old value sets a copy.
//
// Thread-safety: writes only *v, which the caller must not share while the
// call runs.
#pragma once

#include <string_view>

#include "base/error.h"
#include "reflect/type_info.h"

namespace norq::reflect {

// What a blank map text means. The service's configuration reads it as an
// empty map; the analytics writers' settings have always read it as one
// item, which then fails, and keep doing so.
enum class BlankMap {
  kEmpty,
  kItem,
};

struct TextOptions {
  BlankMap blank_map = BlankMap::kEmpty;
};

base::Error SetFromText(const TypeInfo& t, void* v, std::string_view text,
                        TextOptions options = {});

}  // namespace norq::reflect
