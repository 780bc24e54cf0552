/*
 * Converts BSON's special value types to and from the raw bytes of a single element. Each
 * MarshalBSONValue sets the element's type code and fills data with the value alone, without a
 * key. The matching UnmarshalBSONValue first checks the type code, then that the bytes have
 * exactly the expected size or are used up completely, and reports Mismatch or Malformed
 * otherwise. ObjectID and Decimal128 also have text forms, which their JSON output puts in quotes.
 */
#include "encoding/bson/primitive.h"

#include <bson/bson.h>

#include "base/gofmt.h"
#include "encoding/bson/element_type.h"
#include "encoding/bson/raw_value.h"

namespace norq::encoding::bson {

namespace {

base::Error Mismatch(uint8_t got, std::string_view want) {
  return base::Errorf("cannot decode %s into a primitive.%s", TypeName(got), want);
}
base::Error Malformed(std::string_view what) {
  return base::Errorf("bson: malformed %s value", what);
}

}  // namespace

// Writes two digits per byte, high half first: 0x4f gives 4 from the shift and 15 from the mask,
// hence "4f".
std::string ObjectID::Hex() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : *this) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Lets omitempty treat an id of all zero bytes as empty, which its fixed length could not show.
bool ObjectID::IsZero() const {
  for (uint8_t b : *this) {
    if (b != 0) return false;
  }
  return true;
}

// Hex digits need no JSON escaping, so adding quotes is enough.
base::Error ObjectID::MarshalJSON(std::string* out) const {
  *out = "\"" + Hex() + "\"";
  return {};
}

base::Error ObjectID::MarshalBSONValue(uint8_t* type, std::string* data) const {
  *type = kObjectID;
  data->assign(reinterpret_cast<const char*>(this->data()), size());
  return {};
}

base::Error ObjectID::UnmarshalBSONValue(uint8_t type, std::string_view data) {
  if (type != kObjectID) return Mismatch(type, "ObjectID");
  // The size must match before the copy below, which always reads size() bytes from data.
  if (data.size() != size()) return Malformed("objectID");
  std::memcpy(this->data(), data.data(), size());
  return {};
}

// The usual layout is length, subtype, data. The old subtype repeats the length inside the
// payload, so the outer length counts 4 bytes more: 3 data bytes give an outer length of 7, the
// subtype, an inner length of 3, then the data.
base::Error Binary::MarshalBSONValue(uint8_t* type, std::string* data) const {
  *type = kBinary;
  data->clear();
  const std::string& d = Data.str();
  if (Subtype == kBinaryOld) {
    raw::PutU32(data, uint32_t(d.size() + 4));
    data->push_back(char(Subtype));
    raw::PutU32(data, uint32_t(d.size()));
  } else {
    raw::PutU32(data, uint32_t(d.size()));
    data->push_back(char(Subtype));
  }
  data->append(d);
  return {};
}

base::Error Binary::UnmarshalBSONValue(uint8_t type, std::string_view data) {
  if (type != kBinary) return Mismatch(type, "Binary");
  // The 5 bytes are the length and the subtype. Testing the size first keeps the length read in
  // bounds and the unsigned subtraction from wrapping.
  if (data.size() < 5 || raw::U32(data.data()) != data.size() - 5) return Malformed("binary");
  Subtype = uint8_t(data[4]);
  data.remove_prefix(5);
  if (Subtype == kBinaryOld) {
    // With the old subtype, the inner length must match too: 12 bytes in all leave 7 after the
    // header, and 7 - 4 must equal the stored 3.
    if (data.size() < 4 || raw::U32(data.data()) != data.size() - 4) return Malformed("binary");
    data.remove_prefix(4);
  }
  Data.Assign(data);
  return {};
}

base::Error Regex::MarshalBSONValue(uint8_t* type, std::string* data) const {
  // Both parts are stored as null-terminated strings, so an inner null would move the boundary:
  // pattern "a\0b" would read back as pattern "a" with options "b". The check runs before type and
  // data are touched.
  if (Pattern.find('\0') != std::string::npos || Options.find('\0') != std::string::npos) {
    return base::New("bson: a regex cannot contain null bytes");
  }
  *type = kRegex;
  *data = Pattern;
  data->push_back('\0');
  data->append(Options);
  data->push_back('\0');
  return {};
}

base::Error Regex::UnmarshalBSONValue(uint8_t type, std::string_view data) {
  if (type != kRegex) return Mismatch(type, "Regex");
  std::string_view p, o;
  // Pattern has to be taken before options, as each call continues where the last one stopped.
  // Leftover bytes make the value malformed, and the fields change only once everything has
  // parsed.
  if (!raw::TakeCString(&data, &p) || !raw::TakeCString(&data, &o) || !data.empty()) {
    return Malformed("regex");
  }
  Pattern = p;
  Options = o;
  return {};
}

base::Error Timestamp::MarshalBSONValue(uint8_t* type, std::string* data) const {
  *type = kTimestamp;
  data->clear();
  raw::PutU32(data, I);
  raw::PutU32(data, T);
  return {};
}

base::Error Timestamp::UnmarshalBSONValue(uint8_t type, std::string_view data) {
  if (type != kTimestamp) return Mismatch(type, "Timestamp");
  if (data.size() != 8) return Malformed("timestamp");
  I = raw::U32(data.data());
  T = raw::U32(data.data() + 4);
  return {};
}

// The first eight bytes are the low half and the next eight the high half, as libbson's struct
// expects. The buffer size is libbson's own constant for the longest text with its terminator.
std::string Decimal128::String() const {
  bson_decimal128_t d;
  d.low = raw::U64(reinterpret_cast<const char*>(bytes.data()));
  d.high = raw::U64(reinterpret_cast<const char*>(bytes.data()) + 8);
  char text[BSON_DECIMAL128_STRING];
  bson_decimal128_to_string(&d, text);
  return text;
}

// Written as a JSON string, which keeps all digits and can also carry NaN and Infinity, which JSON
// numbers cannot.
base::Error Decimal128::MarshalJSON(std::string* out) const {
  *out = "\"" + String() + "\"";
  return {};
}

base::Error Decimal128::MarshalBSONValue(uint8_t* type, std::string* data) const {
  *type = kDecimal128;
  data->assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return {};
}

base::Error Decimal128::UnmarshalBSONValue(uint8_t type, std::string_view data) {
  if (type != kDecimal128) return Mismatch(type, "Decimal128");
  if (data.size() != bytes.size()) return Malformed("128-bit decimal");
  std::memcpy(bytes.data(), data.data(), bytes.size());
  return {};
}

// The object is itself the string, so it is passed directly to PutString. Symbol uses the same
// layout and differs only in its type code.
base::Error JavaScript::MarshalBSONValue(uint8_t* type, std::string* data) const {
  *type = kJavaScript;
  data->clear();
  raw::PutString(data, *this);
  return {};
}

base::Error JavaScript::UnmarshalBSONValue(uint8_t type, std::string_view data) {
  if (type != kJavaScript) return Mismatch(type, "JavaScript");
  std::string_view s;
  if (!raw::TakeString(&data, &s) || !data.empty()) return Malformed("javascript");
  assign(s);
  return {};
}

base::Error Symbol::MarshalBSONValue(uint8_t* type, std::string* data) const {
  *type = kSymbol;
  data->clear();
  raw::PutString(data, *this);
  return {};
}

base::Error Symbol::UnmarshalBSONValue(uint8_t type, std::string_view data) {
  if (type != kSymbol) return Mismatch(type, "Symbol");
  std::string_view s;
  if (!raw::TakeString(&data, &s) || !data.empty()) return Malformed("symbol");
  assign(s);
  return {};
}

base::Error DBPointer::MarshalBSONValue(uint8_t* type, std::string* data) const {
  *type = kDBPointer;
  data->clear();
  raw::PutString(data, DB);
  data->append(reinterpret_cast<const char*>(Pointer.data()), Pointer.size());
  return {};
}

base::Error DBPointer::UnmarshalBSONValue(uint8_t type, std::string_view data) {
  if (type != kDBPointer) return Mismatch(type, "DBPointer");
  std::string_view db;
  // TakeString must come first because it moves data past the string. What remains must then be
  // exactly one id, which makes the copy below fit.
  if (!raw::TakeString(&data, &db) || data.size() != Pointer.size()) return Malformed("dbPointer");
  DB = db;
  std::memcpy(Pointer.data(), data.data(), Pointer.size());
  return {};
}

// Defines both methods for a type that has no payload: the type code is the whole value, so any
// data bytes are malformed. #Type supplies the name for the mismatch message and name the wording
// for the malformed one.
#define NORQ_BSON_MARKER(Type, code, name)                                     \
  base::Error Type::MarshalBSONValue(uint8_t* type, std::string* data) const { \
    *type = code;                                                              \
    data->clear();                                                             \
    return {};                                                                 \
  }                                                                            \
  base::Error Type::UnmarshalBSONValue(uint8_t type, std::string_view data) {  \
    if (type != code) return Mismatch(type, #Type);                            \
    if (!data.empty()) return Malformed(name);                                 \
    return {};                                                                 \
  }
NORQ_BSON_MARKER(Undefined, kUndefined, "undefined")
NORQ_BSON_MARKER(MinKey, kMinKey, "min key")
NORQ_BSON_MARKER(MaxKey, kMaxKey, "max key")
#undef NORQ_BSON_MARKER

}  // namespace norq::encoding::bson
