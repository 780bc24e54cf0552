// Type ids of the typed-value stream.
//
// Ids below 64 are fixed by the format: the basic types, then the records
// that describe types themselves. A stream gives every other type an id of
// its own, defined once, before its first use, by a message carrying the
// negated id and the type's wire description. Go's encoder hands out user ids
// from 65 on; ours does the same so that streams look alike.
//
// Thread-safety: constants only.
#pragma once

#include <cstdint>
#include <string_view>

namespace norq::encoding::gob {

using TypeId = int64_t;

inline constexpr TypeId kTBool = 1;
inline constexpr TypeId kTInt = 2;
inline constexpr TypeId kTUint = 3;
inline constexpr TypeId kTFloat = 4;
inline constexpr TypeId kTBytes = 5;
inline constexpr TypeId kTString = 6;
inline constexpr TypeId kTComplex = 7;
inline constexpr TypeId kTInterface = 8;
inline constexpr TypeId kTWireType = 16;
inline constexpr TypeId kTArrayType = 17;
inline constexpr TypeId kTCommonType = 18;
inline constexpr TypeId kTSliceType = 19;
inline constexpr TypeId kTStructType = 20;
inline constexpr TypeId kTFieldType = 21;
inline constexpr TypeId kTFieldTypeSlice = 22;
inline constexpr TypeId kTMapType = 23;
// Ids from here on belong to the stream; a definition of a lower id is an
// error.
inline constexpr TypeId kFirstUserId = 64;
// The first id our encoder hands out, as Go's does in a fresh process.
inline constexpr TypeId kFirstAssignedId = 65;

// Whether id is one of the basic types 1..8.
inline bool IsBasicTypeId(TypeId id) { return id >= kTBool && id <= kTInterface; }

// Go's name of a basic type id ("bool", "int", ...), "" for any other id.
std::string_view BasicTypeName(TypeId id);

}  // namespace norq::encoding::gob
