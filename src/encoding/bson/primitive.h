// The document store's own value types that have no Go counterpart of
// their own, as the Go driver's primitive package spells them. Decoding
// into an interface{} yields them for the element types a generic tree
// cannot otherwise hold, and encoding writes them back as the same
// element type, so free-form documents survive a round trip.
//
// Each type carries its document form in MarshalBSONValue and
// UnmarshalBSONValue (the raw element value bytes).
//
// Thread-safety: plain values.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "reflect/bytes.h"
#include "reflect/describe.h"

namespace norq::encoding::bson {

// primitive.ObjectID: an object identifier (element type 0x07). Go writes
// it to JSON as its hexadecimal text; all zeros counts as empty for
// omitempty.
struct ObjectID : std::array<uint8_t, 12> {
  using norq_base = std::array<uint8_t, 12>;
  std::string Hex() const;
  bool IsZero() const;
  base::Error MarshalJSON(std::string* out) const;
  base::Error MarshalBSONValue(uint8_t* type, std::string* data) const;
  base::Error UnmarshalBSONValue(uint8_t type, std::string_view data);
};
NORQ_NAMED(ObjectID, "primitive", "ObjectID");

// primitive.Binary: binary data of a subtype other than the generic ones.
struct Binary {
  uint8_t Subtype = 0;
  reflect::Bytes Data;
  base::Error MarshalBSONValue(uint8_t* type, std::string* data) const;
  base::Error UnmarshalBSONValue(uint8_t type, std::string_view data);
};
NORQ_RECORD(Binary, "primitive", (Subtype, ""), (Data, ""));

// primitive.Regex.
struct Regex {
  std::string Pattern;
  std::string Options;
  base::Error MarshalBSONValue(uint8_t* type, std::string* data) const;
  base::Error UnmarshalBSONValue(uint8_t type, std::string_view data);
};
NORQ_RECORD(Regex, "primitive", (Pattern, ""), (Options, ""));

// primitive.Timestamp: the server's internal (seconds, ordinal) stamp.
struct Timestamp {
  uint32_t T = 0;
  uint32_t I = 0;
  base::Error MarshalBSONValue(uint8_t* type, std::string* data) const;
  base::Error UnmarshalBSONValue(uint8_t type, std::string_view data);
};
NORQ_RECORD(Timestamp, "primitive", (T, ""), (I, ""));

// primitive.Decimal128: the 16 bytes as stored; String is the decimal text
// and JSON writes that text as a string.
struct Decimal128 {
  std::array<uint8_t, 16> bytes{};
  std::string String() const;
  base::Error MarshalJSON(std::string* out) const;
  base::Error MarshalBSONValue(uint8_t* type, std::string* data) const;
  base::Error UnmarshalBSONValue(uint8_t type, std::string_view data);
};
NORQ_RECORD(Decimal128, "primitive");

// primitive.JavaScript and primitive.Symbol: texts of their own type.
struct JavaScript : std::string {
  base::Error MarshalBSONValue(uint8_t* type, std::string* data) const;
  base::Error UnmarshalBSONValue(uint8_t type, std::string_view data);
};
NORQ_NAMED(JavaScript, "primitive", "JavaScript");
struct Symbol : std::string {
  base::Error MarshalBSONValue(uint8_t* type, std::string* data) const;
  base::Error UnmarshalBSONValue(uint8_t type, std::string_view data);
};
NORQ_NAMED(Symbol, "primitive", "Symbol");

// primitive.DBPointer (a deprecated element type).
struct DBPointer {
  std::string DB;
  ObjectID Pointer{};
  base::Error MarshalBSONValue(uint8_t* type, std::string* data) const;
  base::Error UnmarshalBSONValue(uint8_t type, std::string_view data);
};
NORQ_RECORD(DBPointer, "primitive", (DB, ""), (Pointer, ""));

// primitive.Undefined, primitive.MinKey and primitive.MaxKey: markers
// without a value.
struct Undefined {
  base::Error MarshalBSONValue(uint8_t* type, std::string* data) const;
  base::Error UnmarshalBSONValue(uint8_t type, std::string_view data);
};
NORQ_RECORD(Undefined, "primitive");
struct MinKey {
  base::Error MarshalBSONValue(uint8_t* type, std::string* data) const;
  base::Error UnmarshalBSONValue(uint8_t type, std::string_view data);
};
NORQ_RECORD(MinKey, "primitive");
struct MaxKey {
  base::Error MarshalBSONValue(uint8_t* type, std::string* data) const;
  base::Error UnmarshalBSONValue(uint8_t type, std::string_view data);
};
NORQ_RECORD(MaxKey, "primitive");

}  // namespace norq::encoding::bson
