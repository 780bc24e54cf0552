// A free-form JSON value for the secret layer: read with numbers kept as
// their literal text, written compactly with object members sorted by name,
// the way Go's encoding/json treats a map[string]interface{} decoded with
// UseNumber.
//
// Secret references are resolved inside whole configuration documents and
// fragments pick members out of stored secrets, so nothing here may change a
// number's form (1.50 stays 1.50, a 20-digit integer stays exact).
//
// Thread-safety: a plain value; the functions are pure.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace norq::kv {

struct JsonValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };

  Kind kind = Kind::kNull;
  bool boolean = false;
  std::string text;  // a string's content or a number's literal text
  std::vector<JsonValue> items;
  std::map<std::string, JsonValue> members;  // a repeated name keeps its last value

  static JsonValue String(std::string s) {
    JsonValue v;
    v.kind = Kind::kString;
    v.text = std::move(s);
    return v;
  }
  // Go's name of the kind in unmarshal errors: "string", "number", "object"...
  const char* KindName() const;
};

// Reads the first JSON value of in; what follows it is ignored, as with a
// json.Decoder. Errors use Go's texts ("EOF" for no value at all,
// "unexpected EOF" for a cut-off value, "invalid character 'x' ...").
// Without quote_chars the syntax errors leave out the offending character,
// for texts that are secrets.
base::Error DecodeFirst(std::string_view in, JsonValue* out, bool quote_chars = true);

// Reads in as exactly one JSON value, as json.Unmarshal does ("unexpected
// end of JSON input", "invalid character 'x' after top-level value").
base::Error DecodeWhole(std::string_view in, JsonValue* out);

// Whether in is exactly one JSON value, white space around it allowed.
bool ValidJson(std::string_view in);

// Compact JSON text. With escape_html the characters <, > and & are written
// as \u003c, \u003e and \u0026, as Go does by default.
std::string EncodeJson(const JsonValue& v, bool escape_html);

}  // namespace norq::kv
