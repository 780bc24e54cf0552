/*
 * Decides whether a value counts as never filled in by walking it along its TypeInfo. Scalars,
 * texts, lists and maps are answered directly, while arrays, records and pointers call IsZero
 * again on their parts and stop at the first part that is not zero. IsEmpty unwraps an interface
 * value and enters the same walk with the held type and value.
 */
#include "gateway/apidef/is_zero.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace norq::gateway::apidef {

namespace {

// Compares bits because -0.0 == 0.0 is true in C++: the sign bit alone makes -0.0 count as set.
bool BitsZero(double f) {
  uint64_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits == 0;
}

}  // namespace

bool IsZero(const reflect::TypeInfo& t, const void* v) {
  using reflect::Kind;
  switch (t.kind()) {
    case Kind::kBool:
      return !t.GetBool(v);
    case Kind::kInt:
    case Kind::kInt8:
    case Kind::kInt16:
    case Kind::kInt32:
    case Kind::kInt64:
      return t.GetInt(v) == 0;
    case Kind::kUint:
    case Kind::kUint8:
    case Kind::kUint16:
    case Kind::kUint32:
    case Kind::kUint64:
    case Kind::kUintptr:
      return t.GetUint(v) == 0;
    case Kind::kFloat32: {
      // float32 bits: a float -0.0 widened to double is still -0.0.
      return BitsZero(t.GetFloat(v));
    }
    case Kind::kFloat64:
      return BitsZero(t.GetFloat(v));
    case Kind::kString:
      return t.Str(v).empty();
    case Kind::kSlice:
    case Kind::kMap:
    case Kind::kBytes:
      // Only the length counts, so a list holding one empty text is not zero; an array, whose
      // length is fixed, is judged by its elements instead.
      return t.Len(v) == 0;
    case Kind::kArray: {
      const reflect::TypeInfo& e = t.Elem();
      for (size_t i = 0; i < t.ArrayLen(); ++i) {
        if (!IsZero(e, t.Index(v, i))) return false;
      }
      return true;
    }
    case Kind::kPointer: {
      const void* p = t.Pointee(v);
      if (p == nullptr) return true;
      const reflect::TypeInfo& e = t.Elem();
      // Concerns the direct pointee only: a pointer to a record whose plain bool is false still
      // goes through the walk and counts as zero.
      if (e.kind() == Kind::kBool) return false;
      return IsZero(e, p);
    }
    case Kind::kInterface:
      // A held 0 is not looked at here, so an interface holding 0 is not zero; IsEmpty is the call
      // that tests the held value.
      return t.IsNil(v);
    case Kind::kStruct:
      for (const reflect::Field& f : t.Fields()) {
        if (!IsZero(f.Type(), f.Address(v))) return false;
      }
      return true;
    case Kind::kTime:
      return t.TimeOf(v).IsZero();
    case Kind::kInvalid:
      break;
  }
  throw std::logic_error("IsZero: no emptiness rule for a value of type " + t.String());
}

bool IsEmpty(const reflect::Dynamic& v) {
  // Has to come before the next line, which dereferences the type.
  if (v.IsNil()) throw std::logic_error("IsEmpty: the value has no type");
  return IsZero(*v.Type(), v.Value());
}

}  // namespace norq::gateway::apidef
