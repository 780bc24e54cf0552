/*
 * Turns a stored text-protocol result into columns and rows of Values. ReadResult walks the fields
 * once for names and types, then the rows, and hands each non-NULL cell to Convert, which picks
 * the Value type from the column's type code, flags and character set. Date columns go on to
 * ParseDateTime when parse_time is set. IsBinary serves both Convert and TypeName, so a column
 * named BLOB also yields bytes.
 */
#include "sql/mysql/types.h"

#include <charconv>

#include "base/strconv.h"

namespace norq::sql::mysql {
namespace {

constexpr unsigned kBinaryCharset = 63;

// Reads exactly n decimal digits at pos; too short a string or any other character gives false and
// leaves out unset.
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

// MySQL uses the same type codes for BLOB and TEXT, and for BINARY and CHAR; the character set
// number tells them apart.
bool IsBinary(const MYSQL_FIELD& f) { return f.charsetnr == kBinaryCharset; }

base::Error Convert(const MYSQL_FIELD& f, std::string_view text, bool parse_time, Value* out) {
  bool is_unsigned = (f.flags & UNSIGNED_FLAG) != 0;
  switch (f.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR: {
      const char* end = text.data() + text.size();
      if (is_unsigned) {
        uint64_t v = 0;
        // Text that is not consumed to its end, such as 12a, is kept as a string below.
        if (std::from_chars(text.data(), end, v).ptr == end) {
          *out = Value(v);
          return {};
        }
      } else {
        int64_t v = 0;
        if (std::from_chars(text.data(), end, v).ptr == end) {
          *out = Value(v);
          return {};
        }
      }
      *out = Value(std::string(text));
      return {};
    }
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE: {
      double v = 0;
      if (base::Error err = base::ParseFloat(text, 64, &v)) return err;
      *out = Value(v);
      return {};
    }
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP: {
      base::Time t;
      // A date that does not parse is returned as text rather than as an error, so one odd cell
      // does not fail the whole result.
      if (parse_time && ParseDateTime(text, &t)) {
        *out = Value(std::move(t));
      } else {
        *out = Value(std::string(text));
      }
      return {};
    }
    case MYSQL_TYPE_BIT:
      *out = Value(reflect::Bytes(text));
      return {};
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
      if (IsBinary(f)) {
        *out = Value(reflect::Bytes(text));
        return {};
      }
      [[fallthrough]];
    // DECIMAL, among others, lands here and stays text, which keeps digits that a double would
    // lose.
    default:
      *out = Value(std::string(text));
      return {};
  }
}

}  // namespace

bool ParseDateTime(std::string_view s, base::Time* out) {
  int year, month, day, hour = 0, minute = 0, second = 0;
  if (s.size() < 10 || !Digits(s, 0, 4, &year) || s[4] != '-' || !Digits(s, 5, 2, &month) ||
      s[7] != '-' || !Digits(s, 8, 2, &day)) {
    return false;
  }
  size_t p = 10;
  int32_t nsec = 0;
  if (p < s.size()) {
    // The time part needs 9 characters, a space and hh:mm:ss; the size check must stand before the
    // reads at p + 3 and p + 6.
    if (s[p] != ' ' || !Digits(s, p + 1, 2, &hour) || s.size() < p + 9 || s[p + 3] != ':' ||
        !Digits(s, p + 4, 2, &minute) || s[p + 6] != ':' || !Digits(s, p + 7, 2, &second)) {
      return false;
    }
    p += 9;
    if (p < s.size()) {
      if (s[p] != '.') return false;
      ++p;
      int digits = 0;
      while (p < s.size()) {
        // A tenth digit is refused, which also keeps nsec within int32_t: the largest value is
        // 999999999.
        if (s[p] < '0' || s[p] > '9' || digits == 9) return false;
        nsec = nsec * 10 + (s[p] - '0');
        ++digits;
        ++p;
      }
      // Scales to nanoseconds: .12 gives 12 after 2 digits, and seven more factors of 10 make
      // 120000000.
      for (; digits < 9; ++digits) nsec *= 10;
    }
  }
  if (year == 0 && month == 0 && day == 0) {
    *out = base::Time();
    // A zero date with a time other than midnight returns false although out is already reset, so
    // callers must go by the result; Convert then keeps the text.
    return hour == 0 && minute == 0 && second == 0 && nsec == 0;
  }
  *out = base::Time::FromCivil(year, month, day, hour, minute, second, nsec, 0,
                               base::Time::Zone::kUTC, "UTC");
  return true;
}

// Replaces the columns and rows of out and leaves res for the caller to free. If a cell fails to
// convert, out holds only the rows before it.
base::Error ReadResult(MYSQL_RES* res, bool parse_time, driver::ResultSet* out) {
  unsigned n = mysql_num_fields(res);
  MYSQL_FIELD* fields = mysql_fetch_fields(res);
  out->columns.clear();
  out->rows.clear();
  for (unsigned i = 0; i < n; ++i) {
    driver::Column col{fields[i].name, TypeName(fields[i]), {}, {}, {}};
    col.nullable = (fields[i].flags & NOT_NULL_FLAG) == 0;
    out->columns.push_back(std::move(col));
  }
  out->rows.reserve(mysql_num_rows(res));
  while (MYSQL_ROW row = mysql_fetch_row(res)) {
    // The lengths belong to the current row, so they are fetched anew each time; cells can hold
    // NUL bytes, where strlen would cut them short.
    unsigned long* lengths = mysql_fetch_lengths(res);
    std::vector<Value> values(n);
    for (unsigned i = 0; i < n; ++i) {
      // SQL NULL comes as a null pointer and keeps the default Value; an empty string has a
      // non-null pointer and length 0.
      if (row[i] == nullptr) continue;
      std::string_view text(row[i], lengths[i]);
      if (base::Error err = Convert(fields[i], text, parse_time, &values[i])) return err;
    }
    out->rows.push_back(std::move(values));
  }
  return {};
}

std::string TypeName(const MYSQL_FIELD& f) {
  bool u = (f.flags & UNSIGNED_FLAG) != 0;
  bool bin = IsBinary(f);
  // The prefix goes in front, as in UNSIGNED BIGINT. YEAR, FLOAT, DOUBLE and DECIMAL do not pass
  // through here and ignore the flag.
  auto num = [&](const char* name) {
    return u ? std::string("UNSIGNED ") + name : std::string(name);
  };
  switch (f.type) {
    case MYSQL_TYPE_BIT:
      return "BIT";
    case MYSQL_TYPE_TINY:
      return num("TINYINT");
    case MYSQL_TYPE_SHORT:
      return num("SMALLINT");
    case MYSQL_TYPE_INT24:
      return num("MEDIUMINT");
    case MYSQL_TYPE_LONG:
      return num("INT");
    case MYSQL_TYPE_LONGLONG:
      return num("BIGINT");
    case MYSQL_TYPE_FLOAT:
      return "FLOAT";
    case MYSQL_TYPE_DOUBLE:
      return "DOUBLE";
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
      return "DECIMAL";
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
      return "DATE";
    case MYSQL_TYPE_DATETIME:
      return "DATETIME";
    case MYSQL_TYPE_TIMESTAMP:
      return "TIMESTAMP";
    case MYSQL_TYPE_TIME:
      return "TIME";
    case MYSQL_TYPE_YEAR:
      return "YEAR";
    case MYSQL_TYPE_JSON:
      return "JSON";
    case MYSQL_TYPE_ENUM:
      return "ENUM";
    case MYSQL_TYPE_SET:
      return "SET";
    case MYSQL_TYPE_GEOMETRY:
      return "GEOMETRY";
    case MYSQL_TYPE_NULL:
      return "NULL";
    case MYSQL_TYPE_TINY_BLOB:
      return bin ? "TINYBLOB" : "TINYTEXT";
    case MYSQL_TYPE_MEDIUM_BLOB:
      return bin ? "MEDIUMBLOB" : "MEDIUMTEXT";
    case MYSQL_TYPE_LONG_BLOB:
      return bin ? "LONGBLOB" : "LONGTEXT";
    case MYSQL_TYPE_BLOB:
      return bin ? "BLOB" : "TEXT";
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING:
      return bin ? "VARBINARY" : "VARCHAR";
    case MYSQL_TYPE_STRING:
      return bin ? "BINARY" : "CHAR";
    // An unlisted type code gives an empty name, not an error.
    default:
      return "";
  }
}

}  // namespace norq::sql::mysql
