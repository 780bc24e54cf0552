/*
 * Classifies dynamically typed values into JSON kinds and compares them by value. Types are
 * recognised by comparing TypeInfo addresses with a table filled once, and the matching address
 * decides which static_cast is made. Numbers take one of two paths: integers that fit int64_t are
 * handled directly, while the rest go through Decimal so that different representations of one
 * number agree. Equal first compares kinds, then recurses through lists and objects.
 */
#include "openapi3/jsonschema/value.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace norq::openapi3::jsonschema {

using reflect::Dynamic;
using reflect::TypeInfo;
using reflect::TypeOf;

namespace {

// Each pointer identifies one exact C++ type. A type missing from this table gets Kind::kOther, so
// a new number type must be added here, in KindOf and in NumberOf.
struct Types {
  const TypeInfo* b = &TypeOf<bool>();
  const TypeInfo* i64 = &TypeOf<int64_t>();
  const TypeInfo* go_int = &TypeOf<reflect::GoInt>();
  const TypeInfo* i32 = &TypeOf<int32_t>();
  const TypeInfo* u64 = &TypeOf<uint64_t>();
  const TypeInfo* u32 = &TypeOf<uint32_t>();
  const TypeInfo* f64 = &TypeOf<double>();
  const TypeInfo* f32 = &TypeOf<float>();
  const TypeInfo* num = &TypeOf<reflect::Number>();
  const TypeInfo* str = &TypeOf<std::string>();
  const TypeInfo* list = &TypeOf<Dynamic::List>();
  const TypeInfo* obj = &TypeOf<Dynamic::Object>();
};

// Made at start-up: the type lookups run for every value validated.
const Types kTypes;

const Types& T() { return kTypes; }

// A number as a signed integer when it is one that fits, for the fast path
// of comparisons between plain integers.
bool SmallInt(const Dynamic& v, int64_t* out) {
  // uint64_t is left out because its upper half does not fit int64_t. The comma expressions store
  // the number and then yield true. On false, *out is untouched.
  const Types& t = T();
  const TypeInfo* ty = v.Type();
  if (ty == t.i64) return *out = *static_cast<const int64_t*>(v.Value()), true;
  if (ty == t.go_int) return *out = *static_cast<const reflect::GoInt*>(v.Value()), true;
  if (ty == t.i32) return *out = *static_cast<const int32_t*>(v.Value()), true;
  if (ty == t.u32) return *out = *static_cast<const uint32_t*>(v.Value()), true;
  return false;
}

}  // namespace

Kind KindOf(const Dynamic& v) {
  const TypeInfo* ty = v.Type();
  // A value without a type is JSON null, so this test comes before the table is consulted.
  if (ty == nullptr) return Kind::kNull;
  const Types& t = T();
  if (ty == t.str) return Kind::kString;
  if (ty == t.obj) return Kind::kObject;
  if (ty == t.list) return Kind::kArray;
  if (ty == t.b) return Kind::kBoolean;
  if (ty == t.f64 || ty == t.num || ty == t.i64 || ty == t.u64 || ty == t.go_int || ty == t.i32 ||
      ty == t.u32 || ty == t.f32) {
    return Kind::kNumber;
  }
  return Kind::kOther;
}

std::string_view KindName(Kind k) {
  switch (k) {
    case Kind::kNull:
      return "null";
    case Kind::kBoolean:
      return "boolean";
    case Kind::kNumber:
      return "number";
    case Kind::kString:
      return "string";
    case Kind::kArray:
      return "array";
    case Kind::kObject:
      return "object";
    case Kind::kOther:
      break;
  }
  return "unknown";
}

bool NumberOf(const Dynamic& v, Decimal* out) {
  const Types& t = T();
  const TypeInfo* ty = v.Type();
  int64_t i;
  // Each cast below must match the type just tested, since Value() gives an untyped pointer.
  // uint64_t has its own conversion, so 18446744073709551615 keeps its value instead of turning
  // negative.
  if (SmallInt(v, &i)) return *out = Decimal::FromInt(i), true;
  if (ty == t.u64) return *out = Decimal::FromUint(*static_cast<const uint64_t*>(v.Value())), true;
  if (ty == t.f64) return Decimal::FromDouble(*static_cast<const double*>(v.Value()), out);
  if (ty == t.f32) return Decimal::FromDouble(*static_cast<const float*>(v.Value()), out);
  if (ty == t.num) return Decimal::Parse(*static_cast<const reflect::Number*>(v.Value()), out);
  return false;
}

bool IsIntegerValue(const Dynamic& v) {
  const Types& t = T();
  const TypeInfo* ty = v.Type();
  int64_t i;
  if (SmallInt(v, &i) || ty == t.u64) return true;
  if (ty == t.f64) {
    double d = *static_cast<const double*>(v.Value());
    // The finite test is needed because trunc(infinity) equals infinity, which would otherwise
    // count as whole.
    return std::isfinite(d) && std::trunc(d) == d;
  }
  if (ty == t.num) {
    const auto& s = *static_cast<const reflect::Number*>(v.Value());
    // Text with no point or exponent, such as "12", is whole without being parsed. "1e0" and "1.0"
    // fall through to Decimal, which decides by value.
    if (s.find_first_of(".eE") == std::string::npos) return true;
  }
  Decimal d;
  return NumberOf(v, &d) && d.IsInteger();
}

// Two kOther values are unequal, even when a value is compared with itself. Recursion goes as deep
// as the nesting of the values.
bool Equal(const Dynamic& a, const Dynamic& b) {
  Kind ka = KindOf(a), kb = KindOf(b);
  if (ka != kb) return false;
  switch (ka) {
    case Kind::kNull:
      return true;
    case Kind::kBoolean:
      return *a.As<bool>() == *b.As<bool>();
    case Kind::kString:
      return *a.As<std::string>() == *b.As<std::string>();
    case Kind::kNumber: {
      int64_t x, y;
      // Both sides must be small integers for the direct comparison. For int64 1 against double
      // 1.0 the second test fails, and both are compared as decimals. A number that cannot be
      // converted equals nothing.
      if (SmallInt(a, &x) && SmallInt(b, &y)) return x == y;
      Decimal da, db;
      return NumberOf(a, &da) && NumberOf(b, &db) && Decimal::Compare(da, db) == 0;
    }
    case Kind::kArray: {
      const auto& la = *a.As<Dynamic::List>();
      const auto& lb = *b.As<Dynamic::List>();
      if (la.size() != lb.size()) return false;
      for (size_t i = 0; i < la.size(); ++i) {
        if (!Equal(la[i], lb[i])) return false;
      }
      return true;
    }
    case Kind::kObject: {
      const auto& oa = *a.As<Dynamic::Object>();
      const auto& ob = *b.As<Dynamic::Object>();
      if (oa.size() != ob.size()) return false;
      // Both objects are walked in step, which relies on equal key sets being iterated in the same
      // order. The size check above keeps ib from running past the end.
      auto ib = ob.begin();
      for (auto ia = oa.begin(); ia != oa.end(); ++ia, ++ib) {
        if (ia->first != ib->first || !Equal(ia->second, ib->second)) return false;
      }
      return true;
    }
    case Kind::kOther:
      break;
  }
  return false;
}

}  // namespace norq::openapi3::jsonschema
