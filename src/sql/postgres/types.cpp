/*
 * Converts between Value and the forms PostgreSQL exchanges. EncodeParam picks an OID and a text
 * or binary form from the alternative a Value holds; DecodeText goes the other way, choosing by
 * the column's OID and leaning on DecodeBytea and ParseTimestamp. Integers, dates and timestamps
 * that do not parse come back as text, while bad floats and bad bytea hex return an error.
 * TypeName and DescribeModifier describe columns and stand apart from that path. The functions
 * share no mutable state, so they need no call order.
 */
#include "sql/postgres/types.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "base/strconv.h"

namespace norq::sql::postgres {
namespace {

// The built-in type OIDs that EncodeParam and DecodeText branch on. PostgreSQL fixes them, so they
// need no catalog lookup.
constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kFloat4 = 700,
              kFloat8 = 701, kDate = 1082, kTimestamp = 1114, kTimestamptz = 1184;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends to out without clearing it, and may leave a partial result there on error. DecodeText
// therefore passes a fresh string and stores it only on success.
base::Error DecodeBytea(std::string_view text, std::string* out) {
  if (text.size() >= 2 && text[0] == '\\' && text[1] == 'x') {
    text.remove_prefix(2);
    if (text.size() % 2 != 0) return base::New("invalid bytea hex text");
    out->reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
      int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
      // Both digits are tested before they are combined, because HexDigit's -1 would otherwise
      // spread into the byte. "ff" gives 15 << 4 | 15 = 255.
      if (hi < 0 || lo < 0) return base::New("invalid bytea hex text");
      out->push_back(static_cast<char>(hi << 4 | lo));
    }
    return {};
  }
  // The escape form of bytea_output = escape.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out->push_back(text[i]);
    } else if (i + 1 < text.size() && text[i + 1] == '\\') {
      // The doubled backslash has to be matched before the three-digit form, or a pair followed by
      // two more characters would be read as an octal escape.
      out->push_back('\\');
      ++i;
    } else if (i + 3 < text.size()) {
      int v = (text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0');
      out->push_back(static_cast<char>(v));
      // Lands on the last digit; the loop's own increment then moves past it.
      i += 3;
    } else {
      return base::New("invalid bytea escape text");
    }
  }
  return {};
}

// Reads exactly n decimal digits starting at pos. Text that is too short yields false, so callers
// may ask for a field before checking that it is there; out is written only on success.
bool Digits(std::string_view s, size_t pos, size_t n, int* out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

}  // namespace

std::string FormatFloat8(double v) {
  // to_chars would write "nan" and "inf", so PostgreSQL's spellings are given by hand. DecodeText
  // matches the same three.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  // Without a precision argument, to_chars writes the shortest text that reads back as the same
  // double, far below 64 characters. It adds no terminating NUL, so the length comes from r.ptr.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

base::Error CheckUint64Param(uint64_t v, int index) {
  // database/sql refuses what int8 cannot hold rather than wrapping it.
  if (v <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return {};
  return base::New(fmt::format(
      "sql: converting argument ${} type: uint64 values with high bit set are not supported",
      index));
}

base::Error CheckTextParam(std::string_view text, int index) {
  // libpq passes text parameters as C strings; a NUL would silently cut
  // the value short, so it is refused as the server refuses it in text.
  if (text.find('\0') == std::string_view::npos) return {};
  return base::New(
      fmt::format("sql: argument ${}: invalid byte sequence for encoding \"UTF8\": 0x00", index));
}

// Resets out first, so a reused EncodedParam keeps no type or flag from an earlier argument. A
// null leaves type 0 and empty data, with is_null alone carrying the meaning.
base::Error EncodeParam(const Value& v, int index, EncodedParam* out) {
  *out = EncodedParam{};
  const auto& s = v.storage();
  if (v.IsNull()) {
    out->is_null = true;
  } else if (const auto* i = std::get_if<int64_t>(&s)) {
    out->type = kInt8;
    out->data = std::to_string(*i);
  } else if (const auto* u = std::get_if<uint64_t>(&s)) {
    // Must run before the value is labelled int8: 2^63 - 1 still passes, 2^63 is refused.
    if (base::Error err = CheckUint64Param(*u, index)) return err;
    out->type = kInt8;
    out->data = std::to_string(*u);
  } else if (const auto* d = std::get_if<double>(&s)) {
    out->type = kFloat8;
    out->data = FormatFloat8(*d);
  } else if (const auto* b = std::get_if<bool>(&s)) {
    out->type = kBool;
    out->data = *b ? "true" : "false";
  } else if (const auto* t = std::get_if<std::string>(&s)) {
    if (base::Error err = CheckTextParam(*t, index)) return err;
    out->data = *t;
  } else if (const auto* bytes = std::get_if<reflect::Bytes>(&s)) {
    out->type = kBytea;
    // Raw bytes travel unescaped, so NULs and bytes such as 0xff stay as they are;
    // CheckTextParam's rule does not apply here.
    out->binary = true;
    out->data = bytes->str();
  } else {
    // Time is what remains after the tests above. An alternative added to Value without its own
    // branch would make this std::get throw.
    const auto& tm = std::get<base::Time>(s);
    out->type = kTimestamptz;
    out->data = tm.Format(kTimestamptzLayout);
  }
  return {};
}

// Walks p through the date, an optional time and an optional offset, and succeeds only if p ends
// at the end of the text. out is written only on success.
bool ParseTimestamp(std::string_view s, bool with_zone, base::Time* out) {
  int year, month, day, hour = 0, minute = 0, second = 0;
  size_t p = 0;
  while (p < s.size() && s[p] >= '0' && s[p] <= '9') ++p;
  // The year takes all leading digits, so years past 9999 parse too. "infinity" stops here with p
  // at 0.
  if (p < 4 || !Digits(s, 0, p, &year)) return false;
  // "-MM-DD" is six characters. "2024-1-02" has p = 4 and only 9 characters, so it fails the
  // length test before any indexing.
  if (p + 6 > s.size() || s[p] != '-' || !Digits(s, p + 1, 2, &month) || s[p + 3] != '-' ||
      !Digits(s, p + 4, 2, &day)) {
    return false;
  }
  p += 6;
  int32_t nsec = 0;
  if (p < s.size() && s[p] == ' ') {
    // " HH:MM:SS" is nine characters; the size test comes before the separators are indexed.
    if (!Digits(s, p + 1, 2, &hour) || s.size() < p + 9 || s[p + 3] != ':' ||
        !Digits(s, p + 4, 2, &minute) || s[p + 6] != ':' || !Digits(s, p + 7, 2, &second)) {
      return false;
    }
    p += 9;
    if (p < s.size() && s[p] == '.') {
      ++p;
      int digits = 0;
      while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
        // Digits after the ninth are consumed but dropped, which keeps nsec below one billion and
        // within int32_t.
        if (digits < 9) nsec = nsec * 10 + (s[p] - '0');
        ++digits;
        ++p;
      }
      // Pads to nanoseconds: ".5" leaves nsec 5 after one digit, and eight multiplications make it
      // 500000000.
      for (; digits < 9; ++digits) nsec *= 10;
    }
  }
  int32_t offset = 0;
  bool zoned = false;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
    // The sign is kept apart from the hour because "-00:01:15" has hour 0, which could not carry
    // it; the result is -(0 + 60 + 15) = -75.
    int sign = s[p] == '-' ? -1 : 1;
    int h = 0, m = 0, sec = 0;
    if (!Digits(s, p + 1, 2, &h)) return false;
    p += 3;
    if (p < s.size() && s[p] == ':') {
      if (!Digits(s, p + 1, 2, &m)) return false;
      p += 3;
    }
    if (p < s.size() && s[p] == ':') {
      if (!Digits(s, p + 1, 2, &sec)) return false;
      p += 3;
    }
    offset = sign * (h * 3600 + m * 60 + sec);
    zoned = true;
  }
  // Refuses leftovers such as " BC", which would otherwise pass as a date of the common era.
  if (p != s.size()) return false;
  // Without with_zone, a parsed offset is ignored and the fields are taken as UTC. A missing or
  // zero offset also gives the UTC zone rather than a fixed one.
  if (!with_zone || !zoned || offset == 0) {
    *out = base::Time::FromCivil(year, month, day, hour, minute, second, nsec, 0,
                                 base::Time::Zone::kUTC, "UTC");
  } else {
    *out = base::Time::FromCivil(year, month, day, hour, minute, second, nsec, offset,
                                 base::Time::Zone::kFixed, "");
  }
  return true;
}

base::Error DecodeText(Oid type, std::string_view text, Value* out) {
  switch (type) {
    case kBool:
      *out = Value(text == "t" || text == "true");
      return {};
    case kInt8:
    case kInt2:
    case kInt4:
    case kOid: {
      int64_t v = 0;
      auto r = std::from_chars(text.data(), text.data() + text.size(), v);
      // from_chars succeeds on a numeric prefix, so "12x" would become 12 without the check that
      // it reached the end.
      if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
        // An oid above the int64 range cannot occur; anything else odd is
        // handed over as text rather than lost.
        *out = Value(std::string(text));
        return {};
      }
      *out = Value(v);
      return {};
    }
    case kFloat4:
    case kFloat8: {
      double v = 0;
      if (text == "NaN") {
        v = std::numeric_limits<double>::quiet_NaN();
      } else if (text == "Infinity") {
        v = std::numeric_limits<double>::infinity();
      } else if (text == "-Infinity") {
        v = -std::numeric_limits<double>::infinity();
      } else if (base::Error err = base::ParseFloat(text, 64, &v)) {
        return err;
      }
      *out = Value(v);
      return {};
    }
    case kBytea: {
      std::string bytes;
      if (base::Error err = DecodeBytea(text, &bytes)) return err;
      *out = Value(reflect::Bytes(std::move(bytes)));
      return {};
    }
    case kDate:
    case kTimestamp:
    case kTimestamptz: {
      base::Time t;
      // Only timestamptz keeps an offset; a date has no time part and becomes midnight UTC.
      if (ParseTimestamp(text, type == kTimestamptz, &t)) {
        *out = Value(std::move(t));
      } else {
        *out = Value(std::string(text));
      }
      return {};
    }
    default:
      *out = Value(std::string(text));
      return {};
  }
}

void DescribeModifier(Oid type, int modifier, driver::Column* out) {
  constexpr Oid kBpchar = 1042, kVarchar = 1043, kNumeric = 1700;
  // Modifiers carry a 4-byte header; -1 means none was declared.
  if (modifier < 4) return;
  // varchar(20) arrives as modifier 24 and gives length 20.
  if (type == kBpchar || type == kVarchar) {
    out->length = modifier - 4;
  } else if (type == kNumeric) {
    // Precision sits in the high 16 bits, scale in the low ones: numeric(10,2) arrives as 655366,
    // and 655362 splits into 10 and 2.
    out->decimal =
        std::make_pair<int64_t, int64_t>(((modifier - 4) >> 16) & 0xffff, (modifier - 4) & 0xffff);
  }
}

// A leading underscore marks an array type: 1007 is the array of 23. A name added here does not
// change how DecodeText treats the type.
std::string TypeName(Oid type) {
  switch (type) {
    case 16:
      return "BOOL";
    case 17:
      return "BYTEA";
    case 18:
      return "CHAR";
    case 19:
      return "NAME";
    case 20:
      return "INT8";
    case 21:
      return "INT2";
    case 23:
      return "INT4";
    case 25:
      return "TEXT";
    case 26:
      return "OID";
    case 114:
      return "JSON";
    case 142:
      return "XML";
    case 700:
      return "FLOAT4";
    case 701:
      return "FLOAT8";
    case 1000:
      return "_BOOL";
    case 1001:
      return "_BYTEA";
    case 1005:
      return "_INT2";
    case 1007:
      return "_INT4";
    case 1009:
      return "_TEXT";
    case 1015:
      return "_VARCHAR";
    case 1016:
      return "_INT8";
    case 1021:
      return "_FLOAT4";
    case 1022:
      return "_FLOAT8";
    case 1042:
      return "BPCHAR";
    case 1043:
      return "VARCHAR";
    case 1082:
      return "DATE";
    case 1083:
      return "TIME";
    case 1114:
      return "TIMESTAMP";
    case 1184:
      return "TIMESTAMPTZ";
    case 1186:
      return "INTERVAL";
    case 1266:
      return "TIMETZ";
    case 1560:
      return "BIT";
    case 1562:
      return "VARBIT";
    case 1700:
      return "NUMERIC";
    case 2950:
      return "UUID";
    case 3802:
      return "JSONB";
    case 3807:
      return "_JSONB";
    default:
      return std::to_string(type);
  }
}

}  // namespace norq::sql::postgres
