// The text forms of values sent in bulk: the fields of a text-format
// COPY ... FROM STDIN row, and the elements of an array literal bound as
// one parameter.
//
// Both carry the very text EncodeParam sends for a value (bytes in bytea's
// hex form, as the server prints them), so a column stores the same value
// whichever way it arrived. The escaping keeps every byte of a text inside
// its own field or element: no value can end a field, a row or an element
// early, or read as NULL.
//
// Thread-safety: plain functions.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "sql/value.h"

namespace norq::sql::postgres {

// Appends v as one field of a text-format COPY row: \N for NULL, else its
// text with backslash, newline, carriage return and tab escaped. index is
// the value's 1-based position, for error texts (as in EncodeParam).
base::Error AppendCopyField(const Value& v, int index, std::string* out);

// Appends v as one element of an array literal: NULL, or its text in
// double quotes with " and \ escaped.
base::Error AppendArrayElement(const Value& v, int index, std::string* out);

// AppendCopyField and AppendArrayElement of a text, without making it a
// Value first.
base::Error AppendCopyText(std::string_view text, int index, std::string* out);
base::Error AppendArrayText(std::string_view text, int index, std::string* out);

// The type a value other than text goes out as ("int8", "float8", "bool",
// "bytea", "timestamptz"); empty for text and NULL, which the server types
// from the statement.
std::string_view ParamTypeName(const Value& v);

}  // namespace norq::sql::postgres
