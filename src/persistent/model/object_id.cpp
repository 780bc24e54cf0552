/*
 * Creates 12-byte identifiers and converts them to and from hexadecimal text, JSON, BSON and SQL
 * values. Text input ends in DecodeHex, which turns digit pairs into raw bytes, and text output
 * comes from Hex; BSON carries the raw bytes unchanged. UnmarshalJSON first reduces the object and
 * function forms to a plain JSON string, so one check covers them all. NewObjectID takes the
 * machine, process and counter parts from a single Generator, whose atomic counter is the only
 * state that changes between calls.
 */
#include "persistent/model/object_id.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>

#include "base/gofmt.h"
#include "encoding/bson/element_type.h"
#include "encoding/json/decode.h"
#include "encoding/json/raw_message.h"
#include "reflect/bytes.h"
#include "reflect/go_format.h"

namespace norq::persistent::model {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Gives 0 to 15 for a digit of either case and -1 for anything else, so callers test for a
// negative result.
int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Go's strconv.IsPrint for a rune below U+0100.
bool IsPrintLatin1(unsigned char c) { return (c >= 0x20 && c <= 0x7e) || (c >= 0xa1 && c != 0xad); }

// The text of Go's hex.InvalidByteError, "encoding/hex: invalid byte: %#U".
std::string InvalidByteText(unsigned char c) {
  std::string s = base::Sprintf("encoding/hex: invalid byte: U+%04X", unsigned(c));
  if (IsPrintLatin1(c)) {
    s += " '";
    if (c < 0x80) {
      s += char(c);
    } else {
      // Bytes from 0x80 up are written as two-byte UTF-8: 0xc3 becomes 0xc3 0x83.
      s += char(0xc0 | (c >> 6));
      s += char(0x80 | (c & 0x3f));
    }
    s += "'";
  }
  return s;
}

// Go's hex.Decode of an even-length text: the bytes, or the text of the
// first invalid byte, checking each pair's high digit before its low one.
bool DecodeHex(std::string_view hex, std::string* out, std::string* err) {
  out->clear();
  // The bound i + 1 keeps the low digit in range; a trailing unpaired digit would be skipped, so
  // callers check the length first.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    int hi = HexValue(hex[i]);
    if (hi < 0) {
      *err = InvalidByteText(hex[i]);
      return false;
    }
    int lo = HexValue(hex[i + 1]);
    if (lo < 0) {
      *err = InvalidByteText(hex[i + 1]);
      return false;
    }
    out->push_back(char(hi << 4 | lo));
  }
  return true;
}

// The first three bytes of the MD5 digest of the host name, as a 24-bit number, so processes on
// the same host share it.
uint32_t MachineID() {
  // The buffer is zeroed and gethostname is given one byte less, so strlen finds a terminator even
  // if the name is cut short.
  char host[HOST_NAME_MAX + 1] = {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (gethostname(host, sizeof(host) - 1) == 0 &&
      EVP_Digest(host, strlen(host), digest, &len, EVP_md5(), nullptr) == 1 && len >= 3) {
    return uint32_t(digest[0]) << 16 | uint32_t(digest[1]) << 8 | digest[2];
  }
  // Without a host name, three bytes of the clock at start-up tell
  // processes apart well enough.
  auto ns = std::chrono::system_clock::now().time_since_epoch().count();
  return uint32_t(ns) & 0xffffff;
}

struct Generator {
  uint32_t machine = MachineID();
  uint16_t pid = uint16_t(getpid());
  // Starting from the clock's nanoseconds, cut to 32 bits, makes it unlikely that a restarted
  // process repeats the counter values it used before.
  std::atomic<uint32_t> counter{
      uint32_t(std::chrono::system_clock::now().time_since_epoch() / std::chrono::nanoseconds(1))};
};

Generator& TheGenerator() {
  // A function-local static is initialised once, on first use, even when several threads arrive
  // together.
  static Generator g;
  return g;
}

// The extended-JSON object form, {"$oid": <JSON string>}.
struct OidObject {
  // Kept as raw JSON text, so the quotes survive and UnmarshalJSON can treat it like a bare
  // string.
  encoding::json::RawMessage Id;
};
NORQ_RECORD(OidObject, "model", (Id, R"(json:"$oid")"));

bool IsJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The function form ObjectId(<JSON string>): its argument as written.
bool ParseFunctionForm(std::string_view d, std::string_view* arg) {
  constexpr std::string_view kPrefix = "ObjectId(";
  if (d.substr(0, kPrefix.size()) != kPrefix) return false;
  size_t i = kPrefix.size();
  while (i < d.size() && IsJSONSpace(d[i])) ++i;
  if (i >= d.size() || d[i] != '"') return false;
  size_t start = i++;
  while (i < d.size() && d[i] != '"') {
    // A backslash skips the character after it, so an escaped quote does not end the string. This
    // can carry i past the end, which the next check catches.
    if (d[i] == '\\') ++i;
    ++i;
  }
  if (i >= d.size()) return false;
  // One past the closing quote, so the argument keeps both of its quotes.
  size_t end = ++i;
  while (i < d.size() && IsJSONSpace(d[i])) ++i;
  if (i >= d.size() || d[i] != ')') return false;
  ++i;
  while (i < d.size() && IsJSONSpace(d[i])) ++i;
  if (i != d.size()) return false;
  *arg = d.substr(start, end - start);
  return true;
}

}  // namespace

std::string ObjectID::Hex() const {
  std::string out;
  out.reserve(size() * 2);
  for (unsigned char c : *this) {
    out += kHexDigits[c >> 4];
    out += kHexDigits[c & 0xf];
  }
  return out;
}

base::Time ObjectID::Timestamp() const {
  uint32_t secs = 0;
  if (size() >= 4) {
    // The uint8_t cast stops sign extension, which for a byte such as 0xff could set all the
    // higher bits of secs.
    for (size_t i = 0; i < 4; ++i) secs = secs << 8 | uint8_t((*this)[i]);
  }
  return base::Time::Unix(secs, 0).Local();
}

base::Error ObjectID::MarshalJSON(std::string* out) const {
  out->clear();
  *out += '"';
  *out += Hex();
  *out += '"';
  return {};
}

base::Error ObjectID::UnmarshalJSON(std::string_view data) {
  std::string_view d = data;
  std::string inner;
  if (!d.empty() && d[0] == '{') {
    OidObject v;
    // If the object does not parse, d still holds the whole input, which then fails the quote
    // check and is shown in the error.
    if (!encoding::json::Unmarshal(d, &v)) {
      inner = v.Id.str();
      // d now views inner, which is therefore declared outside this block.
      d = inner;
    }
  } else if (!d.empty() && d[0] == 'O') {
    std::string_view arg;
    if (ParseFunctionForm(d, &arg)) d = arg;
  }
  // Clearing before the checks makes null and "" give the empty identifier, and leaves it empty
  // after any failure.
  clear();
  if (d == "\"\"" || d == "null") return {};
  // 24 digits and two quotes make 26 bytes. Escapes are not decoded, so a digit written as an
  // escape is refused.
  if (d.size() != 26 || d.front() != '"' || d.back() != '"') {
    return base::Errorf("invalid ObjectId in JSON: %s", d);
  }
  std::string raw, err;
  if (!DecodeHex(d.substr(1, 24), &raw, &err)) {
    return base::Errorf("invalid ObjectId in JSON: %s (%s)", d, err);
  }
  assign(raw);
  return {};
}

base::Error ObjectID::MarshalBSONValue(uint8_t* type, std::string* data) const {
  if (!Valid()) return base::New("the provided hex string is not a valid ObjectID");
  *type = encoding::bson::kObjectID;
  data->assign(*this);
  return {};
}

base::Error ObjectID::UnmarshalBSONValue(uint8_t type, std::string_view data) {
  if (type != encoding::bson::kObjectID) {
    return base::Errorf("positioned on %s, but attempted to read %s",
                        encoding::bson::TypeName(type),
                        encoding::bson::TypeName(encoding::bson::kObjectID));
  }
  // Both checks precede the assignment, so a failed read leaves the identifier as it was.
  if (data.size() != 12) return base::New("invalid object identifier length");
  assign(data);
  return {};
}

base::Error ObjectID::Value(reflect::Dynamic* out) const {
  *out = reflect::Dynamic::Of(Hex());
  return {};
}

base::Error ObjectID::Scan(const reflect::Dynamic& value) {
  const reflect::TypeInfo* t = value.Type();
  std::string_view text;
  if (t != nullptr && t->kind() == reflect::Kind::kString) {
    text = t->Str(value.Value());
  } else if (t != nullptr && t->kind() == reflect::Kind::kBytes) {
    text = t->BytesOf(value.Value()).view();
  } else {
    return base::Errorf("failed to unmarshal JSON value: %v", value);
  }
  if (text.empty()) return {};
  if (!IsObjectIDHex(text)) return base::Errorf("invalid ObjectId in SQL value: %q", text);
  *this = ObjectIDHex(text);
  return {};
}

ObjectID NewObjectID() {
  Generator& g = TheGenerator();
  uint32_t secs = uint32_t(std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count());
  // fetch_add returns the old value, so adding 1 gives this call's own number. Relaxed order is
  // enough because no other data is published through the counter.
  uint32_t n = g.counter.fetch_add(1, std::memory_order_relaxed) + 1;
  std::string b(12, '\0');
  // Each cast keeps the low byte of the shifted value: 60 seconds gives 00 00 00 3c. The counter
  // loses its top 8 bits this way, so its stored part wraps after 16,777,216 identifiers.
  b[0] = char(secs >> 24);
  b[1] = char(secs >> 16);
  b[2] = char(secs >> 8);
  b[3] = char(secs);
  b[4] = char(g.machine >> 16);
  b[5] = char(g.machine >> 8);
  b[6] = char(g.machine);
  b[7] = char(g.pid >> 8);
  b[8] = char(g.pid);
  b[9] = char(n >> 16);
  b[10] = char(n >> 8);
  b[11] = char(n);
  return ObjectID(std::move(b));
}

bool IsObjectIDHex(std::string_view s) {
  if (s.size() != 24) return false;
  for (unsigned char c : s) {
    if (HexValue(c) < 0) return false;
  }
  return true;
}

ObjectID ObjectIDHex(std::string_view s) {
  std::string raw, err;
  if (!IsObjectIDHex(s) || !DecodeHex(s, &raw, &err)) return ObjectID();
  return ObjectID(std::move(raw));
}

}  // namespace norq::persistent::model
