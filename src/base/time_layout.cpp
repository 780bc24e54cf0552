/*
 * Scans a layout from left to right for its first reference-time element and splits the text into
 * the literal part before it, the element and the rest. A caller loops by passing the suffix back
 * in until it gets kNone, when the prefix holds all that was left. Nothing is kept between calls,
 * and the pieces are views into the caller's text, which must outlive them. Where one spelling
 * begins another, the longer one is tried before the shorter is accepted, so the order of the
 * tests decides the result.
 */
#include "base/time_layout.h"

namespace norq::base::layout {

namespace {

bool StartsWithLower(std::string_view s) { return !s.empty() && s[0] >= 'a' && s[0] <= 'z'; }

bool Has(std::string_view layout, size_t i, std::string_view word) {
  // substr shortens near the end of the layout, so a word cut off there compares unequal; i itself
  // must not exceed the size.
  return layout.substr(i, word.size()) == word;
}

Chunk Make(std::string_view layout, size_t i, Std std, size_t len) {
  return Chunk{layout.substr(0, i), std, layout.substr(i + len)};
}

}  // namespace

Chunk NextChunk(std::string_view layout) {
  // Indexed by the digit after the zero, from '1' to '6': "03" takes entry 2, the padded 12-hour
  // hour.
  static constexpr Std kZeroStd[] = {Std::kZeroMonth,  Std::kZeroDay,    Std::kZeroHour12,
                                     Std::kZeroMinute, Std::kZeroSecond, Std::kYear};
  for (size_t i = 0; i < layout.size(); ++i) {
    switch (layout[i]) {
      case 'J':
        if (Has(layout, i, "Jan")) {
          if (Has(layout, i, "January")) return Make(layout, i, Std::kLongMonth, 7);
          // A lower-case letter after the name makes it an ordinary word, so "Janet" stays literal
          // text.
          if (!StartsWithLower(layout.substr(i + 3))) return Make(layout, i, Std::kMonth, 3);
        }
        break;
      case 'M':
        if (Has(layout, i, "Mon")) {
          if (Has(layout, i, "Monday")) return Make(layout, i, Std::kLongWeekDay, 6);
          if (!StartsWithLower(layout.substr(i + 3))) return Make(layout, i, Std::kWeekDay, 3);
        }
        if (Has(layout, i, "MST")) return Make(layout, i, Std::kTZ, 3);
        break;
      case '0':
        if (i + 1 < layout.size() && layout[i + 1] >= '1' && layout[i + 1] <= '6') {
          return Make(layout, i, kZeroStd[layout[i + 1] - '1'], 2);
        }
        if (Has(layout, i, "002")) return Make(layout, i, Std::kZeroYearDay, 3);
        break;
      case '1':
        if (Has(layout, i, "15")) return Make(layout, i, Std::kHour, 2);
        return Make(layout, i, Std::kNumMonth, 1);
      case '2':
        if (Has(layout, i, "2006")) return Make(layout, i, Std::kLongYear, 4);
        // Without the full "2006" a 2 is a day: "20" is read as the day followed by a literal 0.
        return Make(layout, i, Std::kDay, 1);
      case '_':
        if (Has(layout, i, "_2")) {
          // "_2006" is a literal underscore and then the year.
          if (Has(layout, i + 1, "2006")) return Make(layout, i + 1, Std::kLongYear, 4);
          return Make(layout, i, Std::kUnderDay, 2);
        }
        if (Has(layout, i, "__2")) return Make(layout, i, Std::kUnderYearDay, 3);
        break;
      case '3':
        return Make(layout, i, Std::kHour12, 1);
      case '4':
        return Make(layout, i, Std::kMinute, 1);
      case '5':
        return Make(layout, i, Std::kSecond, 1);
      case 'P':
        if (Has(layout, i, "PM")) return Make(layout, i, Std::kPM, 2);
        break;
      case 'p':
        if (Has(layout, i, "pm")) return Make(layout, i, Std::kpm, 2);
        break;
      case '-':
        // The longer spelling goes first, or "-070000" would be taken as "-0700" with "00" left
        // over as literal text.
        if (Has(layout, i, "-070000")) return Make(layout, i, Std::kNumSecondsTZ, 7);
        if (Has(layout, i, "-07:00:00")) return Make(layout, i, Std::kNumColonSecondsTZ, 9);
        if (Has(layout, i, "-0700")) return Make(layout, i, Std::kNumTZ, 5);
        if (Has(layout, i, "-07:00")) return Make(layout, i, Std::kNumColonTZ, 6);
        if (Has(layout, i, "-07")) return Make(layout, i, Std::kNumShortTZ, 3);
        break;
      case 'Z':
        if (Has(layout, i, "Z070000")) return Make(layout, i, Std::kISO8601SecondsTZ, 7);
        if (Has(layout, i, "Z07:00:00")) return Make(layout, i, Std::kISO8601ColonSecondsTZ, 9);
        if (Has(layout, i, "Z0700")) return Make(layout, i, Std::kISO8601TZ, 5);
        if (Has(layout, i, "Z07:00")) return Make(layout, i, Std::kISO8601ColonTZ, 6);
        if (Has(layout, i, "Z07")) return Make(layout, i, Std::kISO8601ShortTZ, 3);
        break;
      case '.':
      case ',':
        if (i + 1 < layout.size() && (layout[i + 1] == '0' || layout[i + 1] == '9')) {
          const char ch = layout[i + 1];
          size_t j = i + 1;
          while (j < layout.size() && layout[j] == ch) ++j;
          // Only a run of digits that ends here is a fractional second.
          if (j >= layout.size() || layout[j] < '0' || layout[j] > '9') {
            // The length j - i includes the separator while frac_digits does not: ".000" spans
            // four bytes and has three digits.
            Chunk c = Make(layout, i, ch == '0' ? Std::kFracSecond0 : Std::kFracSecond9, j - i);
            c.frac_digits = static_cast<int>(j - (i + 1));
            c.frac_separator = layout[i];
            return c;
          }
        }
        break;
      default:
        break;
    }
  }
  return Chunk{layout, Std::kNone, {}};
}

}  // namespace norq::base::layout
