/*
 * Implements the parts of TypeInfo that depend on the kind: the printed type name, field lookup,
 * and two different tests for a value that counts as unset. IsZero recurses through arrays and
 * structs and lets a type's own method decide, while IsEmpty looks only at the value itself and
 * ignores that method. Both read values through the type's operation table, so v must point at a
 * live value of this very type.
 */
#include "reflect/type_info.h"

#include <cstring>

#include "reflect/dynamic.h"

namespace norq::reflect {

TypeInfo::TypeInfo() = default;

const std::string& TypeInfo::String() const {
  // Built on first use and then kept, so the returned reference stays valid. Composites ask their
  // element types for their names; a named type returns before that, which ends the recursion for
  // a record that refers to itself.
  std::call_once(string_once_, [this] {
    if (!name_.empty()) {
      string_ = pkg_.empty() ? name_ : pkg_ + "." + name_;
      return;
    }
    switch (kind_) {
      case Kind::kSlice:
        string_ = "[]" + Elem().String();
        break;
      case Kind::kBytes:
        string_ = "[]uint8";
        break;
      case Kind::kArray:
        string_ = "[" + std::to_string(array_len_) + "]" + Elem().String();
        break;
      case Kind::kMap:
        string_ = "map[" + Key().String() + "]" + Elem().String();
        break;
      case Kind::kPointer:
        string_ = "*" + Elem().String();
        break;
      case Kind::kInterface:
        string_ = "interface {}";
        break;
      case Kind::kStruct:
        string_ = "struct {}";
        break;
      default:
        string_ = std::string(KindName(kind_));
        break;
    }
  });
  return string_;
}

const Field* TypeInfo::FieldByName(std::string_view name) const {
  for (const Field& f : fields_) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

bool TypeInfo::IsZero(const void* v) const {
  // Nested values pass through here as well, so a field's or element's own method also decides for
  // it.
  if (methods_.is_zero) return methods_.is_zero(v);
  switch (kind_) {
    case Kind::kBool:
      return !GetBool(v);
    case Kind::kInt:
    case Kind::kInt8:
    case Kind::kInt16:
    case Kind::kInt32:
    case Kind::kInt64:
      return GetInt(v) == 0;
    case Kind::kUint:
    case Kind::kUint8:
    case Kind::kUint16:
    case Kind::kUint32:
    case Kind::kUint64:
    case Kind::kUintptr:
      return GetUint(v) == 0;
    case Kind::kFloat32:
    case Kind::kFloat64: {
      // Go compares the bits, so -0.0 is not the zero value.
      double f = GetFloat(v);
      // GetFloat widens a 32-bit float to double, which keeps the sign of zero, so one 64-bit
      // comparison serves both kinds.
      uint64_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      return bits == 0;
    }
    case Kind::kString:
      return Str(v).empty();
    case Kind::kSlice:
    case Kind::kMap:
    case Kind::kPointer:
    case Kind::kBytes:
    case Kind::kInterface:
      return IsNil(v);
    case Kind::kArray: {
      const TypeInfo& e = Elem();
      // An array of length 0 skips the loop and counts as zero.
      for (size_t i = 0; i < array_len_; ++i) {
        if (!e.IsZero(Index(v, i))) return false;
      }
      return true;
    }
    case Kind::kStruct:
      for (const Field& f : fields_) {
        if (!f.Type().IsZero(f.Address(v))) return false;
      }
      return true;
    case Kind::kTime:
      return TimeOf(v).IsZero();
    case Kind::kInvalid:
      return true;
  }
  return true;
}

bool TypeInfo::IsEmpty(const void* v) const {
  switch (kind_) {
    case Kind::kArray:
    case Kind::kMap:
    case Kind::kSlice:
    case Kind::kBytes:
      // Length decides here, so a non-nil slice or map without items is empty although IsZero
      // calls it non-zero.
      return Len(v) == 0;
    case Kind::kString:
      return Str(v).empty();
    case Kind::kBool:
      return !GetBool(v);
    case Kind::kFloat32:
    case Kind::kFloat64:
      // Compared as a number, so -0.0 is empty here but not zero for IsZero.
      return GetFloat(v) == 0;
    case Kind::kInterface:
    case Kind::kPointer:
      return IsNil(v);
    case Kind::kStruct:
    case Kind::kTime:
    case Kind::kInvalid:
      // A struct or time is not empty even when all of it is zero.
      return false;
    default:
      // Only the integer kinds are left by now, and signedness picks the matching getter.
      return IsSignedInt(kind_) ? GetInt(v) == 0 : GetUint(v) == 0;
  }
}

}  // namespace norq::reflect
