// Free-form JSON as the secret layer reads and writes it, over the
// project's JSON document type: the first value of a text, read the way a
// json.Decoder with UseNumber reads into interface{} (numbers keep their
// literal text), and written compactly with object members sorted by name
// and a repeated name keeping its last value, as Go writes a map.
//
// Secret references are resolved inside whole configuration documents and
// fragments pick members out of stored secrets, so nothing here may change
// a number's form (1.50 stays 1.50, a 20-digit integer stays exact).
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "encoding/json/document.h"

namespace norq::kv {

using encoding::json::Document;

// Reads the first JSON value of in; what follows it is ignored. Errors are
// a json.Decoder's ("EOF" for no value, "unexpected EOF" for a cut-off one,
// "invalid character 'x' ..."). With mask the syntax errors leave out the
// offending character, for texts that are secrets.
base::Error DecodeFirst(std::string_view in, Document* out, bool mask = false);

// Whether in is exactly one JSON value, white space around it allowed.
bool ValidJson(std::string_view in);

// Sorts every object's members by name, keeping the last of a repeated
// name, all the way down: the view a Go map gives of the object.
void SortMembers(Document* doc);

// Compact JSON of doc with its members sorted (see SortMembers). With
// escape_html the characters <, > and & are written as \u003c, \u003e and
// \u0026, as Go does by default.
base::Error EncodeSorted(Document doc, bool escape_html, std::string* out);

}  // namespace norq::kv
