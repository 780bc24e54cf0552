/*
 * Maps each kind to its Go spelling and sorts the number kinds into signed, unsigned and floating.
 * The switch has no default, so a compiler that warns about unhandled enumerators can point out a
 * new kind lacking a name.
 */
#include "reflect/kind.h"

namespace norq::reflect {

std::string_view KindName(Kind k) {
  switch (k) {
    case Kind::kInvalid:
      return "invalid";
    case Kind::kBool:
      return "bool";
    case Kind::kInt:
      return "int";
    case Kind::kInt8:
      return "int8";
    case Kind::kInt16:
      return "int16";
    case Kind::kInt32:
      return "int32";
    case Kind::kInt64:
      return "int64";
    case Kind::kUint:
      return "uint";
    case Kind::kUint8:
      return "uint8";
    case Kind::kUint16:
      return "uint16";
    case Kind::kUint32:
      return "uint32";
    case Kind::kUint64:
      return "uint64";
    case Kind::kUintptr:
      return "uintptr";
    case Kind::kFloat32:
      return "float32";
    case Kind::kFloat64:
      return "float64";
    case Kind::kString:
      return "string";
    case Kind::kSlice:
      return "slice";
    case Kind::kArray:
      return "array";
    case Kind::kMap:
      return "map";
    case Kind::kStruct:
      return "struct";
    case Kind::kPointer:
      return "ptr";
    case Kind::kInterface:
      return "interface";
    case Kind::kTime:
      return "struct";
    case Kind::kBytes:
      return "slice";
  }
  // Reached only by a value outside the enumeration, such as Kind(200).
  return "invalid";
}

// The range tests rely on declaration order: a kind inserted between kInt and kInt64 would count
// as signed.
bool IsSignedInt(Kind k) { return k >= Kind::kInt && k <= Kind::kInt64; }
bool IsUnsignedInt(Kind k) { return k >= Kind::kUint && k <= Kind::kUintptr; }
bool IsFloat(Kind k) { return k == Kind::kFloat32 || k == Kind::kFloat64; }

}  // namespace norq::reflect
