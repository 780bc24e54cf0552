// The JSON data model over the generic decoded tree: the kind of a value,
// its number, and JSON equality.
//
// Values come as reflect::Dynamic trees (nil, bool, int64, uint64,
// float64, reflect::Number, std::string, Dynamic::List, Dynamic::Object;
// plain ints are accepted too). Numbers are equal when their decimal values
// are, so 1, 1.0 and Number("1e0") are one value.
//
// Thread-safety: pure functions over values that must not change meanwhile.
#pragma once

#include <string_view>

#include "openapi3/jsonschema/decimal.h"
#include "reflect/dynamic.h"

namespace norq::openapi3::jsonschema {

enum class Kind { kNull, kBoolean, kNumber, kString, kArray, kObject, kOther };

Kind KindOf(const reflect::Dynamic& v);

// The JSON Schema type name of a kind ("integer" is never given: it is a
// number whose value is whole).
std::string_view KindName(Kind k);

// The number v holds; false when v is no number (or not a finite one).
bool NumberOf(const reflect::Dynamic& v, Decimal* out);

// Whether a number value is whole; false for non-numbers.
bool IsIntegerValue(const reflect::Dynamic& v);

// JSON equality: same kind and same value, arrays element by element,
// objects key by key.
bool Equal(const reflect::Dynamic& a, const reflect::Dynamic& b);

}  // namespace norq::openapi3::jsonschema
