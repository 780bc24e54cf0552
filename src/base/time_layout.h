// The pieces of Go's reference-time layouts ("2006-01-02T15:04:05Z07:00"):
// the scanner that finds the next element of a layout, and the month and
// day names, shared by Time's formatter and parser.
//
// Thread-safety: pure functions and constant data.
#pragma once

#include <string_view>

namespace norq::base::layout {

enum class Std {
  kNone,
  kLongMonth,              // "January"
  kMonth,                  // "Jan"
  kNumMonth,               // "1"
  kZeroMonth,              // "01"
  kLongWeekDay,            // "Monday"
  kWeekDay,                // "Mon"
  kDay,                    // "2"
  kUnderDay,               // "_2"
  kZeroDay,                // "02"
  kUnderYearDay,           // "__2"
  kZeroYearDay,            // "002"
  kHour,                   // "15"
  kHour12,                 // "3"
  kZeroHour12,             // "03"
  kMinute,                 // "4"
  kZeroMinute,             // "04"
  kSecond,                 // "5"
  kZeroSecond,             // "05"
  kLongYear,               // "2006"
  kYear,                   // "06"
  kPM,                     // "PM"
  kpm,                     // "pm"
  kTZ,                     // "MST"
  kISO8601TZ,              // "Z0700"
  kISO8601SecondsTZ,       // "Z070000"
  kISO8601ShortTZ,         // "Z07"
  kISO8601ColonTZ,         // "Z07:00"
  kISO8601ColonSecondsTZ,  // "Z07:00:00"
  kNumTZ,                  // "-0700"
  kNumSecondsTZ,           // "-070000"
  kNumShortTZ,             // "-07"
  kNumColonTZ,             // "-07:00"
  kNumColonSecondsTZ,      // "-07:00:00"
  kFracSecond0,            // ".000", ",000": exactly that many digits
  kFracSecond9,            // ".999", ",999": trailing zeros dropped
};

struct Chunk {
  std::string_view prefix;  // literal text before the element
  Std std = Std::kNone;     // kNone: the layout holds no more elements
  std::string_view suffix;  // the layout after the element
  int frac_digits = 0;      // for the fractional seconds
  char frac_separator = '.';
};

// Go's nextStdChunk.
Chunk NextChunk(std::string_view layout);

inline constexpr std::string_view kLongMonthNames[] = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
inline constexpr std::string_view kShortMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
inline constexpr std::string_view kLongDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                     "Thursday", "Friday", "Saturday"};
inline constexpr std::string_view kShortDayNames[] = {"Sun", "Mon", "Tue", "Wed",
                                                      "Thu", "Fri", "Sat"};

}  // namespace norq::base::layout
