// The description of one type as it travels in a type-definition message:
// Go's wireType record, which holds exactly one of arrayType, sliceType,
// structType, mapType or one of the three externally encoded forms
// (GobEncoder, BinaryMarshaler, TextMarshaler), each opening with a
// CommonType (name, id).
//
// The description records are themselves gob structs with fixed field
// numbers; they are written and read here by hand because they are the
// bootstrap of the format, not records of this service.
//
// Thread-safety: plain values and pure functions.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "encoding/gob/primitives.h"
#include "encoding/gob/type_id.h"

namespace norq::encoding::gob {

struct FieldType {
  std::string name;
  TypeId id = 0;

  friend bool operator==(const FieldType&, const FieldType&) = default;
};

struct WireType {
  // The order is the field order of Go's wireType record.
  enum class Form { kArray, kSlice, kStruct, kMap, kGobEncoder, kBinaryMarshaler, kTextMarshaler };

  Form form = Form::kStruct;
  std::string name;  // informative only; receivers bind by structure
  TypeId id = 0;
  TypeId elem = 0;                // array, slice, map
  TypeId key = 0;                 // map
  int64_t len = 0;                // array
  std::vector<FieldType> fields;  // struct

  bool IsExternal() const {
    return form == Form::kGobEncoder || form == Form::kBinaryMarshaler ||
           form == Form::kTextMarshaler;
  }

  friend bool operator==(const WireType&, const WireType&) = default;
};

// Appends the encoded wireType value (not the id or message framing).
void AppendWireType(std::string& out, const WireType& wire);

// Reads one encoded wireType value. max_fields bounds the field list of a
// struct description.
base::Error ReadWireType(ByteReader& in, WireType& wire, size_t max_fields);

}  // namespace norq::encoding::gob
