// ObjectID: the 12-byte identifier of every stored record, and its text,
// JSON, document (BSON) and SQL forms.
//
// The value holds the identifier's raw bytes, not their hexadecimal text; a
// valid identifier holds exactly 12 bytes and the empty value means "no
// identifier" (fields tagged omitempty leave it out, drivers replace it
// with a new one on insert). New identifiers have the document store's
// object-identifier layout: Unix seconds (4 bytes, big-endian), a machine
// identifier (3), the process identifier's low 16 bits (2) and a counter
// (3), all big-endian.
//
// Thread-safety: a plain value. NewObjectID may be called from any number
// of threads at once; its counter is atomic.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/time.h"
#include "reflect/describe.h"
#include "reflect/dynamic.h"

namespace norq::persistent::model {

struct ObjectID : std::string {
  ObjectID() = default;
  // The identifier made of these raw bytes (not hexadecimal text).
  explicit ObjectID(std::string raw) : std::string(std::move(raw)) {}

  // True when the value holds exactly 12 bytes.
  bool Valid() const { return size() == 12; }
  // Two lower-case hexadecimal digits per byte; "" for the empty identifier.
  std::string Hex() const;
  std::string String() const { return Hex(); }
  // The first four bytes as big-endian Unix seconds, in the local zone. An
  // identifier shorter than four bytes gives the Unix epoch.
  base::Time Timestamp() const;
  base::Time Time() const { return Timestamp(); }

  // The JSON string of Hex(); never fails.
  base::Error MarshalJSON(std::string* out) const;
  // Reads "hex", "", null, {"$oid": "hex"} and ObjectId("hex"). On failure
  // the identifier becomes empty and the error is returned.
  base::Error UnmarshalJSON(std::string_view data);

  // The document form: an object identifier element (type 0x07) holding the
  // 12 bytes. An identifier that is not 12 bytes long cannot be written.
  base::Error MarshalBSONValue(uint8_t* type, std::string* data) const;
  base::Error UnmarshalBSONValue(uint8_t type, std::string_view data);

  // The SQL parameter form: the Hex() text (a std::string); never fails.
  // The ORM finds Value and Scan by name and writes and reads identifiers
  // through them.
  base::Error Value(reflect::Dynamic* out) const;
  // Reads an SQL column value: text (std::string) or bytes (reflect::Bytes)
  // of 24 hexadecimal digits; an empty one leaves the identifier unchanged;
  // any other kind, nil included, fails with
  // "failed to unmarshal JSON value: %v".
  base::Error Scan(const reflect::Dynamic& value);
};
NORQ_NAMED(ObjectID, "model", "ObjectID");

// A new identifier: current time, machine, process and the next counter.
ObjectID NewObjectID();
// True when s is exactly 24 hexadecimal digits (either case).
bool IsObjectIDHex(std::string_view s);
// The 12 bytes that 24 hexadecimal digits spell; s must satisfy
// IsObjectIDHex (anything else gives the empty identifier).
ObjectID ObjectIDHex(std::string_view s);

}  // namespace norq::persistent::model
