// Go's time.Parse: the same leniencies (any one- or two-digit day, extra
// fractional digits after seconds), the same zone rules and error texts.
#include <optional>

#include "base/ascii.h"
#include "base/local_zone.h"
#include "base/time.h"
#include "base/time_layout.h"
#include "base/time_quote.h"

namespace norq::base {

namespace {

using layout::Std;

bool IsDigitAt(std::string_view s, size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

bool CommaOrPeriod(char c) { return c == '.' || c == ','; }

// Go's getnum: one or two digits (exactly two when fixed).
bool GetNum(std::string_view* s, bool fixed, int* out) {
  if (!IsDigitAt(*s, 0)) return false;
  if (!IsDigitAt(*s, 1)) {
    if (fixed) return false;
    *out = (*s)[0] - '0';
    s->remove_prefix(1);
    return true;
  }
  *out = ((*s)[0] - '0') * 10 + ((*s)[1] - '0');
  s->remove_prefix(2);
  return true;
}

// Go's getnum3: one to three digits (exactly three when fixed).
bool GetNum3(std::string_view* s, bool fixed, int* out) {
  int n = 0;
  size_t i = 0;
  for (; i < 3 && IsDigitAt(*s, i); ++i) n = n * 10 + ((*s)[i] - '0');
  if (i == 0 || (fixed && i != 3)) return false;
  *out = n;
  s->remove_prefix(i);
  return true;
}

// Go's time.atoi: an optionally signed decimal number, nothing else.
bool Atoi(std::string_view s, int64_t* out) {
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) {
    *out = 0;
    return true;
  }
  uint64_t x = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
    // Tested before the multiplication so that x * 10 plus a digit cannot wrap around in 64 bits.
    if (x > (uint64_t{1} << 63) / 10) return false;
    x = x * 10 + static_cast<uint64_t>(c - '0');
    if (x > (uint64_t{1} << 63)) return false;
  }
  *out = neg ? -static_cast<int64_t>(x) : static_cast<int64_t>(x);
  return true;
}

std::string_view CutSpace(std::string_view s) {
  while (!s.empty() && s[0] == ' ') s.remove_prefix(1);
  return s;
}

// Go's skip: the layout's literal text must match, any run of blanks
// matching any run of blanks.
bool Skip(std::string_view* value, std::string_view prefix) {
  while (!prefix.empty()) {
    if (prefix[0] == ' ') {
      // A blank in the layout also matches the end of the value, but not some other character. On
      // failure value is left at the mismatch, which ParseTime then quotes in its error.
      if (!value->empty() && (*value)[0] != ' ') return false;
      prefix = CutSpace(prefix);
      *value = CutSpace(*value);
      continue;
    }
    if (value->empty() || (*value)[0] != prefix[0]) return false;
    prefix.remove_prefix(1);
    value->remove_prefix(1);
  }
  return true;
}

// Go's lookup: the first name of tab that starts value, ignoring ASCII case.
template <size_t N>
bool Lookup(const std::string_view (&tab)[N], std::string_view* value, int* index) {
  for (size_t i = 0; i < N; ++i) {
    const std::string_view v = tab[i];
    if (value->size() < v.size()) continue;
    if (EqualFoldASCII(value->substr(0, v.size()), v)) {
      *index = static_cast<int>(i);
      value->remove_prefix(v.size());
      return true;
    }
  }
  return false;
}

// Go's parseNanoseconds over value[0..nbytes), which starts with the
// separator. Returns false on a syntax error.
bool ParseNanoseconds(std::string_view value, size_t nbytes, int32_t* ns, std::string* range_err) {
  if (!CommaOrPeriod(value[0])) return false;
  // Ten bytes are the separator and nine digits; further digits are dropped without rounding, and
  // the caller still skips them all.
  if (nbytes > 10) nbytes = 10;
  int64_t v;
  if (!Atoi(value.substr(1, nbytes - 1), &v)) return false;
  // A sign can get here from the kFracSecond0 case of ParseTime, which does not look at the digits
  // first. Returning true with range_err set makes it a range error rather than a syntax error.
  if (v < 0) {
    *range_err = "fractional second";
    return true;
  }
  // Scales to nanoseconds: ".25" has nbytes 3 and v 25, so seven steps of ten give 250000000.
  for (size_t i = nbytes; i < 10; ++i) v *= 10;
  *ns = static_cast<int32_t>(v);
  return true;
}

// Returns the length of a sign and digits whose value is at most 23, or 0: "+3" gives 2, "+24"
// gives 0. The limit inside the loop ends a long run of digits before x can overflow.
size_t ParseSignedOffset(std::string_view value) {
  if (value.empty() || (value[0] != '-' && value[0] != '+')) return 0;
  size_t i = 1;
  uint64_t x = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    x = x * 10 + static_cast<uint64_t>(value[i] - '0');
    if (x > 1000) return 0;
  }
  if (i == 1 || x > 23) return 0;
  return i;
}

// Go's parseTimeZone: how many bytes of value look like a zone
// abbreviation ("MST", "CEST", "GMT+3", "+03"), 0 for none.
size_t ParseTimeZone(std::string_view value) {
  if (value.size() < 3) return 0;
  // These two contain lower-case letters, which the count of capitals below would refuse.
  if (value.substr(0, 4) == "ChST" || value.substr(0, 4) == "MeST") return 4;
  if (value.substr(0, 3) == "GMT") {
    if (value.size() == 3) return 3;
    // An offset that does not parse adds 0, so "GMT+99" yields just "GMT" and the rest stays in
    // the value.
    return 3 + ParseSignedOffset(value.substr(3));
  }
  if (value[0] == '+' || value[0] == '-') return ParseSignedOffset(value);
  size_t upper = 0;
  // Counting up to six tells a run of five capitals from a longer one, which is refused.
  for (; upper < 6; ++upper) {
    if (upper >= value.size() || value[upper] < 'A' || value[upper] > 'Z') break;
  }
  switch (upper) {
    case 3:
      return 3;
    case 4:
      return value[3] == 'T' || value.substr(0, 4) == "WITA" ? 4 : 0;
    case 5:
      return value[4] == 'T' ? 5 : 0;
    default:
      return 0;
  }
}

bool IsLeap(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysIn(int month, int64_t year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeap(year)) return 29;
  return kDays[month - 1];
}

bool IsZoneStd(Std s) {
  switch (s) {
    case Std::kISO8601TZ:
    case Std::kISO8601ColonTZ:
    case Std::kISO8601SecondsTZ:
    case Std::kISO8601ShortTZ:
    case Std::kISO8601ColonSecondsTZ:
    case Std::kNumTZ:
    case Std::kNumShortTZ:
    case Std::kNumColonTZ:
    case Std::kNumSecondsTZ:
    case Std::kNumColonSecondsTZ:
      return true;
    default:
      return false;
  }
}

// Reads a numeric zone offset in the form std names. Returns false on a
// syntax error.
bool ParseOffset(std::string_view* value, Std std, int* offset) {
  std::string_view v = *value;
  // Each form is cut into sign, hour, minute and second slices and then goes through the same
  // arithmetic; parts that a form lacks are "00". "+05:30" gives (5 * 60 + 30) * 60 = 19800 and
  // "-03:30" gives -12600.
  std::string_view sign, hour, min, seconds = "00";
  if (std == Std::kISO8601ColonTZ || std == Std::kNumColonTZ) {
    if (v.size() < 6 || v[3] != ':') return false;
    sign = v.substr(0, 1), hour = v.substr(1, 2), min = v.substr(4, 2);
    v.remove_prefix(6);
  } else if (std == Std::kNumShortTZ || std == Std::kISO8601ShortTZ) {
    if (v.size() < 3) return false;
    sign = v.substr(0, 1), hour = v.substr(1, 2), min = "00";
    v.remove_prefix(3);
  } else if (std == Std::kISO8601ColonSecondsTZ || std == Std::kNumColonSecondsTZ) {
    if (v.size() < 9 || v[3] != ':' || v[6] != ':') return false;
    sign = v.substr(0, 1), hour = v.substr(1, 2), min = v.substr(4, 2), seconds = v.substr(7, 2);
    v.remove_prefix(9);
  } else if (std == Std::kISO8601SecondsTZ || std == Std::kNumSecondsTZ) {
    if (v.size() < 7) return false;
    sign = v.substr(0, 1), hour = v.substr(1, 2), min = v.substr(3, 2), seconds = v.substr(5, 2);
    v.remove_prefix(7);
  } else {
    if (v.size() < 5) return false;
    sign = v.substr(0, 1), hour = v.substr(1, 2), min = v.substr(3, 2);
    v.remove_prefix(5);
  }
  *value = v;
  int hr, mm, ss;
  if (!GetNum(&hour, true, &hr) || !GetNum(&min, true, &mm) || !GetNum(&seconds, true, &ss))
    return false;
  *offset = (hr * 60 + mm) * 60 + ss;
  if (sign[0] == '-') {
    *offset = -*offset;
  } else if (sign[0] != '+') {
    return false;
  }
  return true;
}

}  // namespace

// A non-empty Msg follows the quoted value directly, so it has to bring its own leading ": ", as
// the messages from ParseTime do.
std::string TimeParseError::Message() const {
  if (Msg.empty()) {
    return "parsing time " + TimeQuote(Value) + " as " + TimeQuote(Layout) + ": cannot parse " +
           TimeQuote(ValueElem) + " as " + TimeQuote(LayoutElem);
  }
  return "parsing time " + TimeQuote(Value) + Msg;
}

// Walks layout and value together, one element per pass, collecting the fields in local variables.
// They are combined only after the loop, because elements may come in any order: the AM/PM marker
// is applied, a day of year becomes month and day, the day is checked against its month, and the
// zone is resolved. *out is reset at the start and otherwise written only on success, so a failure
// leaves a default Time.
Error ParseTime(std::string_view lay, std::string_view text, Time* out) {
  *out = Time();
  const std::string_view alayout = lay;
  std::string_view value = text;
  auto fail = [&](std::string_view layout_elem, std::string_view value_elem, std::string message) {
    return Error::From<TimeParseError>(std::string(alayout), std::string(text),
                                       std::string(layout_elem), std::string(value_elem),
                                       std::move(message));
  };
  std::string range_err;
  bool am = false, pm = false;
  int64_t year = 0;
  // -1 marks a month, day or day of year that the layout did not supply, and the checks after the
  // loop rely on it. A missing month or day becomes 1; a missing year or clock field stays 0.
  int month = -1, day = -1, yday = -1, hour = 0, min = 0, sec = 0;
  int32_t nsec = 0;
  bool utc = false;
  int zone_offset = -1;
  bool has_offset = false;
  std::string_view zone_name;

  for (;;) {
    const layout::Chunk chunk = layout::NextChunk(lay);
    // The element as spelled in the layout, for error messages: "2006-01" has an empty prefix and
    // the suffix "-01", so 7 - 0 - 3 leaves the four bytes of "2006".
    const std::string_view stdstr =
        lay.substr(chunk.prefix.size(), lay.size() - chunk.prefix.size() - chunk.suffix.size());
    if (!Skip(&value, chunk.prefix)) return fail(chunk.prefix, value, "");
    if (chunk.std == Std::kNone) {
      if (!value.empty()) return fail("", value, ": extra text: " + TimeQuote(value));
      break;
    }
    lay = chunk.suffix;
    bool ok = true;
    switch (chunk.std) {
      case Std::kYear: {
        if (value.size() < 2) {
          ok = false;
          break;
        }
        int64_t y;
        ok = Atoi(value.substr(0, 2), &y);
        if (ok) {
          value.remove_prefix(2);
          // Two-digit years from 69 belong to the 1900s, as in Go.
          year = y >= 69 ? y + 1900 : y + 2000;
        }
        break;
      }
      case Std::kLongYear:
        // Atoi accepts a sign, so the first byte is tested separately and "-123" is refused as a
        // year.
        if (value.size() < 4 || !IsDigitAt(value, 0)) {
          ok = false;
          break;
        }
        ok = Atoi(value.substr(0, 4), &year);
        value.remove_prefix(4);
        break;
      case Std::kMonth:
        ok = Lookup(layout::kShortMonthNames, &value, &month);
        month = ok ? month + 1 : 0;
        break;
      case Std::kLongMonth:
        ok = Lookup(layout::kLongMonthNames, &value, &month);
        month = ok ? month + 1 : 0;
        break;
      case Std::kNumMonth:
      case Std::kZeroMonth:
        ok = GetNum(&value, chunk.std == Std::kZeroMonth, &month);
        if (ok && (month <= 0 || month > 12)) range_err = "month";
        break;
      // The name must be a valid one, but it is not compared with the date.
      case Std::kWeekDay: {
        int ignored;
        ok = Lookup(layout::kShortDayNames, &value, &ignored);
        break;
      }
      case Std::kLongWeekDay: {
        int ignored;
        ok = Lookup(layout::kLongDayNames, &value, &ignored);
        break;
      }
      case Std::kDay:
      case Std::kUnderDay:
      case Std::kZeroDay:
        // Only "_2" may skip a blank, and just one, so " 7" and "17" both fit its two columns.
        if (chunk.std == Std::kUnderDay && !value.empty() && value[0] == ' ')
          value.remove_prefix(1);
        ok = GetNum(&value, chunk.std == Std::kZeroDay, &day);
        break;
      case Std::kUnderYearDay:
      case Std::kZeroYearDay:
        for (int i = 0; i < 2; ++i) {
          if (chunk.std == Std::kUnderYearDay && !value.empty() && value[0] == ' ')
            value.remove_prefix(1);
        }
        ok = GetNum3(&value, chunk.std == Std::kZeroYearDay, &yday);
        break;
      case Std::kHour:
        ok = GetNum(&value, false, &hour);
        // A failed GetNum leaves hour unchanged and still in range, so text without digits is
        // reported as a syntax error and not as a range error.
        if (hour < 0 || hour >= 24) range_err = "hour";
        break;
      case Std::kHour12:
      case Std::kZeroHour12:
        ok = GetNum(&value, chunk.std == Std::kZeroHour12, &hour);
        if (hour < 0 || hour > 12) range_err = "hour";
        break;
      case Std::kMinute:
      case Std::kZeroMinute:
        ok = GetNum(&value, chunk.std == Std::kZeroMinute, &min);
        if (min < 0 || min >= 60) range_err = "minute";
        break;
      case Std::kSecond:
      case Std::kZeroSecond: {
        ok = GetNum(&value, chunk.std == Std::kZeroSecond, &sec);
        // 60 is refused, so a leap second such as "23:59:60" is a range error.
        if (sec < 0 || sec >= 60) {
          range_err = "second";
          break;
        }
        if (!ok) break;
        // Fractional seconds in the text but not in the layout are read
        // all the same, as Go does.
        if (value.size() >= 2 && CommaOrPeriod(value[0]) && IsDigitAt(value, 1)) {
          // If the layout's next element reads the fraction itself, the digits must be left in
          // place here, or that element would find them gone.
          const Std next = layout::NextChunk(lay).std;
          if (next == Std::kFracSecond0 || next == Std::kFracSecond9) break;
          size_t n = 2;
          while (IsDigitAt(value, n)) ++n;
          ok = ParseNanoseconds(value, n, &nsec, &range_err);
          value.remove_prefix(n);
        }
        break;
      }
      case Std::kPM:
      case Std::kpm: {
        if (value.size() < 2) {
          ok = false;
          break;
        }
        const std::string_view p = value.substr(0, 2);
        value.remove_prefix(2);
        const bool upper = chunk.std == Std::kPM;
        if (p == (upper ? "PM" : "pm")) {
          pm = true;
        } else if (p == (upper ? "AM" : "am")) {
          am = true;
        } else {
          ok = false;
        }
        break;
      }
      case Std::kTZ: {
        // Tested before ParseTimeZone, which would take "UTC" for an ordinary three-letter
        // abbreviation and leave the utc flag unset.
        if (value.substr(0, 3) == "UTC") {
          utc = true;
          value.remove_prefix(3);
          break;
        }
        const size_t n = ParseTimeZone(value);
        if (n == 0) {
          ok = false;
          break;
        }
        zone_name = value.substr(0, n);
        value.remove_prefix(n);
        break;
      }
      case Std::kFracSecond0: {
        const size_t ndigit = 1 + static_cast<size_t>(chunk.frac_digits);
        if (value.size() < ndigit) {
          ok = false;
          break;
        }
        ok = ParseNanoseconds(value, ndigit, &nsec, &range_err);
        value.remove_prefix(ndigit);
        break;
      }
      case Std::kFracSecond9: {
        if (value.size() < 2 || !CommaOrPeriod(value[0]) || !IsDigitAt(value, 1)) break;  // omitted
        // Any number of digits, even more than the layout shows.
        size_t i = 0;
        while (IsDigitAt(value, i + 1)) ++i;
        ok = ParseNanoseconds(value, 1 + i, &nsec, &range_err);
        value.remove_prefix(1 + i);
        break;
      }
      default:
        if (IsZoneStd(chunk.std)) {
          if ((chunk.std == Std::kISO8601TZ || chunk.std == Std::kISO8601ShortTZ ||
               chunk.std == Std::kISO8601ColonTZ) &&
              !value.empty() && value[0] == 'Z') {
            value.remove_prefix(1);
            utc = true;
            break;
          }
          ok = ParseOffset(&value, chunk.std, &zone_offset);
          has_offset = true;
        }
        break;
    }
    // The range check goes first because a field out of range can leave ok true: a minute of 75 is
    // read without trouble.
    if (!range_err.empty()) return fail(stdstr, value, ": " + range_err + " out of range");
    if (!ok) return fail(stdstr, value, "");
  }
  // 12 PM stays 12 and 12 AM becomes 0, while 3 PM becomes 15.
  if (pm && hour < 12) {
    hour += 12;
  } else if (am && hour == 12) {
    hour = 0;
  }

  if (yday >= 0) {
    int d = 0, m = 0;
    // The table below is for a 365-day year. In a leap year day 60 is set to 29 February directly
    // and later days move down by one: day 61 becomes 60, which is 1 March.
    if (IsLeap(year)) {
      if (yday == 31 + 29) {
        m = 2;
        d = 29;
      } else if (yday > 31 + 29) {
        --yday;
      }
    }
    if (yday < 1 || yday > 365) return fail("", value, ": day-of-year out of range");
    if (m == 0) {
      static constexpr int kDaysBefore[] = {0,   31,  59,  90,  120, 151, 181,
                                            212, 243, 273, 304, 334, 365};
      // Dividing by 31 gives the right month or the one before it, and the table corrects the
      // second case. Day 60 gives 59 / 31 + 1 = 2; kDaysBefore[2] = 59 is below 60, so m becomes 3
      // and d is 60 - 59 = 1.
      m = (yday - 1) / 31 + 1;
      if (kDaysBefore[m] < yday) ++m;
      d = yday - kDaysBefore[m - 1];
    }
    if (month >= 0 && month != m) return fail("", value, ": day-of-year does not match month");
    month = m;
    if (day >= 0 && day != d) return fail("", value, ": day-of-year does not match day");
    day = d;
  } else {
    if (month < 0) month = 1;
    if (day < 0) day = 1;
  }
  // This waits until here because the length of February depends on the year: 29 February passes
  // for 2024 but not for 2023.
  if (day < 1 || day > DaysIn(month, year)) return fail("", value, ": day out of range");

  // The wall-clock reading is first built as if it were UTC; the branches below shift it or give
  // it another zone.
  const Time wall =
      Time::FromCivil(year, month, day, hour, min, sec, nsec, 0, Time::Zone::kUTC, "UTC");
  // A "Z" or "UTC" in the text wins over a numeric offset, and an offset wins over an
  // abbreviation.
  if (utc) {
    *out = wall;
    return Error();
  }
  if (has_offset) {
    // Wall time is UTC plus the offset, so the offset is subtracted: 12:00 at +05:30 is 06:30 UTC.
    // The cast comes first because the count of nanoseconds would overflow an int.
    const Time t = wall.Add(Duration(-static_cast<int64_t>(zone_offset) * 1000000000));
    int32_t local_offset;
    std::string local_name;
    LocalZoneAt(t.Unix(), &local_offset, &local_name);
    // The local zone is used only if it has the same offset at that instant, and the same name
    // where one was read; otherwise the offset is kept in a fixed zone.
    if (local_offset == zone_offset && (zone_name.empty() || local_name == zone_name)) {
      *out = Time::FromInternal(t.InternalSeconds(), t.Nanosecond(), local_offset,
                                Time::Zone::kLocal, std::move(local_name));
    } else {
      *out = Time::FromInternal(t.InternalSeconds(), t.Nanosecond(), zone_offset,
                                Time::Zone::kFixed, std::string(zone_name));
    }
    return Error();
  }
  if (!zone_name.empty()) {
    // An abbreviation the local zone uses at that time gives a local time;
    // any other gets a fixed zone whose offset is unknown (0), except
    // "GMT+3" and the like, which say their offset.
    int32_t local_offset;
    std::string local_name;
    LocalZoneAt(wall.Unix(), &local_offset, &local_name);
    if (local_name == zone_name) {
      const Time t = wall.Add(Duration(-static_cast<int64_t>(local_offset) * 1000000000));
      *out = Time::FromInternal(t.InternalSeconds(), t.Nanosecond(), local_offset,
                                Time::Zone::kLocal, std::move(local_name));
      return Error();
    }
    int64_t offset = 0;
    // Atoi's result needs no check, as ParseTimeZone lets through only a sign and digits up to 23
    // after "GMT". "GMT+3" gives 3 * 3600 = 10800.
    if (zone_name.size() > 3 && zone_name.substr(0, 3) == "GMT") {
      Atoi(zone_name.substr(3), &offset);
      offset *= 3600;
    }
    *out =
        Time::FromInternal(wall.InternalSeconds(), wall.Nanosecond(), static_cast<int32_t>(offset),
                           Time::Zone::kFixed, std::string(zone_name));
    return Error();
  }
  *out = wall;
  return Error();
}

Error ParseRFC3339(std::string_view text, Time* out) { return ParseTime(kRFC3339, text, out); }

}  // namespace norq::base
