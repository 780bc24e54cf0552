// The BSON element types and their names as Go's document drivers print
// them in errors ("32-bit integer", "embedded document", "UTC datetime").
//
// Thread-safety: constants and a pure function.
#pragma once

#include <cstdint>
#include <string_view>

namespace norq::encoding::bson {

inline constexpr uint8_t kDouble = 0x01;
inline constexpr uint8_t kString = 0x02;
inline constexpr uint8_t kEmbeddedDocument = 0x03;
inline constexpr uint8_t kArray = 0x04;
inline constexpr uint8_t kBinary = 0x05;
inline constexpr uint8_t kUndefined = 0x06;
inline constexpr uint8_t kObjectID = 0x07;
inline constexpr uint8_t kBoolean = 0x08;
inline constexpr uint8_t kDateTime = 0x09;
inline constexpr uint8_t kNull = 0x0a;
inline constexpr uint8_t kRegex = 0x0b;
inline constexpr uint8_t kDBPointer = 0x0c;
inline constexpr uint8_t kJavaScript = 0x0d;
inline constexpr uint8_t kSymbol = 0x0e;
inline constexpr uint8_t kCodeWithScope = 0x0f;
inline constexpr uint8_t kInt32 = 0x10;
inline constexpr uint8_t kTimestamp = 0x11;
inline constexpr uint8_t kInt64 = 0x12;
inline constexpr uint8_t kDecimal128 = 0x13;
inline constexpr uint8_t kMinKey = 0xff;
inline constexpr uint8_t kMaxKey = 0x7f;

// Binary subtypes that read into []byte and strings.
inline constexpr uint8_t kBinaryGeneric = 0x00;
inline constexpr uint8_t kBinaryOld = 0x02;

// Go's bsontype.Type.String(): "invalid" for an unknown type.
std::string_view TypeName(uint8_t type);

}  // namespace norq::encoding::bson
