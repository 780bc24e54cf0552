// The kinds of Go value a record description can hold.
//
// Go's reflect kinds, plus two that every codec here treats specially and
// that Go itself spells as a struct and a slice: time.Time and []byte.
//
// Thread-safety: plain values and pure functions.
#pragma once

#include <cstdint>
#include <string_view>

namespace norq::reflect {

enum class Kind : uint8_t {
  kInvalid,
  kBool,
  kInt,
  kInt8,
  kInt16,
  kInt32,
  kInt64,
  kUint,
  kUint8,
  kUint16,
  kUint32,
  kUint64,
  kUintptr,
  kFloat32,
  kFloat64,
  kString,
  kSlice,
  kArray,
  kMap,
  kStruct,
  kPointer,
  kInterface,
  kTime,   // time.Time (a struct in Go)
  kBytes,  // []byte (a slice of uint8 in Go)
};

// Go's spelling of the kind ("int64", "slice", "ptr", ...); kTime is
// "struct" and kBytes "slice", as Go's reflect reports them.
std::string_view KindName(Kind k);

bool IsSignedInt(Kind k);
bool IsUnsignedInt(Kind k);
bool IsFloat(Kind k);

}  // namespace norq::reflect
