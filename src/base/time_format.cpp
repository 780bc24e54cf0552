// Time's text forms, Go's Time.Format over reference-time layouts.
#include <algorithm>
#include <string>

#include "base/time.h"
#include "base/time_layout.h"

namespace norq::base {

namespace {

using layout::Std;

// Go's appendInt: decimal x, zero-padded to width (the sign not counted).
void AppendInt(std::string* b, int64_t x, int width) {
  // The sign is written first and the digits come from the unsigned magnitude, so the padding sits
  // between them: -5 at width 4 gives "-0005". Negating in uint64_t also covers the lowest
  // int64_t, whose positive value would not fit in int64_t.
  uint64_t u = static_cast<uint64_t>(x);
  if (x < 0) {
    b->push_back('-');
    u = 0 - u;
  }
  const std::string digits = std::to_string(u);
  for (int i = static_cast<int>(digits.size()); i < width; ++i) b->push_back('0');
  b->append(digits);
}

// Writes all nine digits, then cuts back to the layout's count, so a fraction is truncated and not
// rounded: 129999999 with three digits gives ".129". In the trimming form a zero fraction writes
// nothing at all, not even the separator.
void AppendNano(std::string* b, int nanosec, const layout::Chunk& c) {
  const bool trim = c.std == Std::kFracSecond9;
  const int n = c.frac_digits;
  if (trim && (n == 0 || nanosec == 0)) return;
  const size_t start = b->size();
  b->push_back(c.frac_separator);
  AppendInt(b, nanosec, 9);
  // The separator and the first n of the nine digits stay.
  if (n < 9) b->resize(start + 1 + static_cast<size_t>(std::max(n, 0)));
  // A fraction can be non-zero and still vanish here. 500 nanoseconds under ".999" is first cut to
  // ".000", then loses its zeros and last its separator. The separator stops the first loop, so
  // digits written before start are not touched.
  if (trim) {
    while (b->size() > start && b->back() == '0') b->pop_back();
    if (b->size() > start && b->back() == c.frac_separator) b->pop_back();
  }
}

bool IsISO(Std s) {
  return s == Std::kISO8601TZ || s == Std::kISO8601ColonTZ || s == Std::kISO8601SecondsTZ ||
         s == Std::kISO8601ShortTZ || s == Std::kISO8601ColonSecondsTZ;
}

void AppendOffset(std::string* b, int32_t offset, Std std) {
  // The "Z" forms write Z for UTC, as ISO 8601 does.
  if (offset == 0 && IsISO(std)) {
    b->push_back('Z');
    return;
  }
  // Integer division gives whole minutes: 19800 seconds is 330 minutes, written as 330 / 60 = 5
  // and 330 % 60 = 30, so "+0530" or "+05:30".
  int zone = offset / 60;
  int abs_offset = offset;
  if (zone < 0) {
    b->push_back('-');
    zone = -zone;
    abs_offset = -abs_offset;
  } else {
    b->push_back('+');
  }
  AppendInt(b, zone / 60, 2);
  if (std == Std::kISO8601ColonTZ || std == Std::kNumColonTZ ||
      std == Std::kISO8601ColonSecondsTZ || std == Std::kNumColonSecondsTZ) {
    b->push_back(':');
  }
  if (std != Std::kNumShortTZ && std != Std::kISO8601ShortTZ) AppendInt(b, zone % 60, 2);
  if (std == Std::kISO8601SecondsTZ || std == Std::kNumSecondsTZ ||
      std == Std::kNumColonSecondsTZ || std == Std::kISO8601ColonSecondsTZ) {
    if (std == Std::kNumColonSecondsTZ || std == Std::kISO8601ColonSecondsTZ) b->push_back(':');
    AppendInt(b, abs_offset % 60, 2);
  }
}

}  // namespace

// Each pass copies the literal text before the next element, writes the element and goes on with
// the suffix. The calendar fields are computed once, before the loop, and an empty layout gives an
// empty string.
std::string Time::Format(std::string_view lay) const {
  const Civil c = Date();
  std::string b;
  while (!lay.empty()) {
    const layout::Chunk chunk = layout::NextChunk(lay);
    b.append(chunk.prefix);
    // The prefix has to be appended before this exit, since with kNone it holds the rest of the
    // layout.
    if (chunk.std == Std::kNone) break;
    lay = chunk.suffix;
    switch (chunk.std) {
      case Std::kYear: {
        const int64_t y = c.year < 0 ? -c.year : c.year;
        AppendInt(&b, y % 100, 2);
        break;
      }
      case Std::kLongYear:
        AppendInt(&b, c.year, 4);
        break;
      case Std::kMonth:
        // Month numbers start at 1 and the name table at 0; c.weekday below indexes its table
        // directly, with 0 for Sunday.
        b.append(layout::kShortMonthNames[c.month - 1]);
        break;
      case Std::kLongMonth:
        b.append(layout::kLongMonthNames[c.month - 1]);
        break;
      case Std::kNumMonth:
        AppendInt(&b, c.month, 0);
        break;
      case Std::kZeroMonth:
        AppendInt(&b, c.month, 2);
        break;
      case Std::kWeekDay:
        b.append(layout::kShortDayNames[c.weekday]);
        break;
      case Std::kLongWeekDay:
        b.append(layout::kLongDayNames[c.weekday]);
        break;
      case Std::kDay:
        AppendInt(&b, c.day, 0);
        break;
      case Std::kUnderDay:
        if (c.day < 10) b.push_back(' ');
        AppendInt(&b, c.day, 0);
        break;
      case Std::kZeroDay:
        AppendInt(&b, c.day, 2);
        break;
      case Std::kUnderYearDay:
        if (c.yday < 100) {
          b.push_back(' ');
          if (c.yday < 10) b.push_back(' ');
        }
        AppendInt(&b, c.yday, 0);
        break;
      case Std::kZeroYearDay:
        AppendInt(&b, c.yday, 3);
        break;
      case Std::kHour:
        AppendInt(&b, c.hour, 2);
        break;
      case Std::kHour12:
      case Std::kZeroHour12: {
        // Noon is 12PM, midnight 12AM.
        const int hr = c.hour % 12 == 0 ? 12 : c.hour % 12;
        AppendInt(&b, hr, chunk.std == Std::kZeroHour12 ? 2 : 0);
        break;
      }
      case Std::kMinute:
        AppendInt(&b, c.minute, 0);
        break;
      case Std::kZeroMinute:
        AppendInt(&b, c.minute, 2);
        break;
      case Std::kSecond:
        AppendInt(&b, c.second, 0);
        break;
      case Std::kZeroSecond:
        AppendInt(&b, c.second, 2);
        break;
      case Std::kPM:
        b.append(c.hour >= 12 ? "PM" : "AM");
        break;
      case Std::kpm:
        b.append(c.hour >= 12 ? "pm" : "am");
        break;
      case Std::kTZ:
        if (!zone_name_.empty()) {
          b.append(zone_name_);
        } else {
          // A zone without a name is written as its offset, "-0700".
          AppendOffset(&b, offset_, Std::kNumTZ);
        }
        break;
      case Std::kFracSecond0:
      case Std::kFracSecond9:
        AppendNano(&b, nsec_, chunk);
        break;
      default:
        // The numeric offset forms are the only elements left for this case, so a new Std value
        // without its own case would be written as an offset.
        AppendOffset(&b, offset_, chunk.std);
        break;
    }
  }
  return b;
}

std::string Time::FormatRFC3339Nano() const { return Format(kRFC3339Nano); }

std::string Time::FormatRFC3339() const { return Format(kRFC3339); }

// With no zone name the offset appears twice, as in "+0300 +0300", because the last element falls
// back to it.
std::string Time::String() const { return Format("2006-01-02 15:04:05.999999999 -0700 MST"); }

}  // namespace norq::base
