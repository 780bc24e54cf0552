// An instant with nanosecond precision and the UTC offset it was read or
// made with, the subset of Go's time.Time this service needs.
//
// Go keeps a location with every time; here a time carries its offset from
// UTC in seconds and the zone's abbreviation, which is all that the wire
// formats (RFC 3339 text, the binary form gob and BSON carry) and Go's
// Time.String() ever print. The zero value is Go's zero time, January 1 of
// year 1, 00:00:00 UTC.
//
// Thread-safety: a plain value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/duration.h"
#include "base/error.h"

namespace norq::base {

// Go's layout constants.
inline constexpr std::string_view kRFC3339 = "2006-01-02T15:04:05Z07:00";
inline constexpr std::string_view kRFC3339Nano = "2006-01-02T15:04:05.999999999Z07:00";
inline constexpr std::string_view kRFC1123 = "Mon, 02 Jan 2006 15:04:05 MST";
inline constexpr std::string_view kRFC1123Z = "Mon, 02 Jan 2006 15:04:05 -0700";
inline constexpr std::string_view kDateOnly = "2006-01-02";
inline constexpr std::string_view kDateTime = "2006-01-02 15:04:05";

class Time {
 public:
  // Seconds from January 1 of year 1 to the Unix epoch.
  static constexpr int64_t kUnixToInternal = 62135596800;

  enum class Zone : uint8_t {
    kUTC,    // Go's time.UTC: RFC 3339 writes "Z", String() writes "+0000 UTC"
    kLocal,  // the process's local zone (offset and name taken at creation)
    kFixed,  // a fixed offset, such as one parsed from "+02:00"
  };

  Time() = default;

  // The instant unix_sec seconds and nsec nanoseconds after the Unix epoch,
  // in UTC. nsec outside [0, 1e9) is normalised into the seconds.
  static Time Unix(int64_t unix_sec, int64_t nsec);
  static Time UnixMilli(int64_t msec);
  // The current time, in the local zone (as Go's time.Now).
  static Time Now();

  int64_t Unix() const { return sec_ - kUnixToInternal; }
  int64_t UnixNano() const;
  int64_t UnixMilli() const;
  int32_t Nanosecond() const { return nsec_; }
  // Seconds east of UTC.
  int32_t Offset() const { return offset_; }
  Zone ZoneKind() const { return zone_; }
  // The zone's abbreviation as Go prints it ("UTC", "CET", or "" for a fixed
  // zone parsed from text, which Go then names by its offset).
  const std::string& ZoneName() const { return zone_name_; }
  bool IsZero() const { return sec_ == 0 && nsec_ == 0; }

  // The same instant in UTC, in the local zone, or at a fixed offset.
  Time UTC() const;
  Time Local() const;
  Time In(int32_t offset_sec, std::string zone_name) const;

  Time Add(Duration d) const;
  Duration Sub(const Time& earlier) const;
  bool Before(const Time& other) const;
  bool After(const Time& other) const;
  // Same instant, whatever the zones (Go's Equal, not ==).
  bool Equal(const Time& other) const { return sec_ == other.sec_ && nsec_ == other.nsec_; }

  // Calendar fields in the time's own zone.
  struct Civil {
    int64_t year;
    int month;  // 1..12
    int day;    // 1..31
    int hour, minute, second;
    int weekday;  // 0 = Sunday
    int yday;     // 1..366
  };
  Civil Date() const;
  static Time FromCivil(int64_t year, int month, int day, int hour, int minute, int second,
                        int32_t nsec, int32_t offset_sec, Zone zone, std::string zone_name);

  // Go's time.RFC3339Nano layout ("2006-01-02T15:04:05.999999999Z07:00"),
  // the form encoding/json writes.
  std::string FormatRFC3339Nano() const;
  // Go's time.RFC3339 layout, whole seconds.
  std::string FormatRFC3339() const;
  // Go's Time.String(): "2006-01-02 15:04:05.999999999 -0700 MST".
  std::string String() const;
  // Layout-based formatting with Go's reference-time layouts.
  std::string Format(std::string_view layout) const;

  // Seconds since January 1 of year 1, and the raw fields, for the binary
  // encodings that carry them.
  int64_t InternalSeconds() const { return sec_; }
  static Time FromInternal(int64_t sec, int32_t nsec, int32_t offset_sec, Zone zone,
                           std::string zone_name);

  friend bool operator==(const Time& a, const Time& b) = default;

 private:
  int64_t sec_ = 0;   // seconds since January 1 of year 1, UTC
  int32_t nsec_ = 0;  // [0, 999999999]
  int32_t offset_ = 0;
  Zone zone_ = Zone::kUTC;
  std::string zone_name_ = "UTC";
};

// Go's *time.ParseError: "parsing time "x" as "2006": cannot parse "x" as
// "2006"", or "parsing time "x": month out of range" when Message is set.
class TimeParseError final : public ErrorImpl {
 public:
  TimeParseError(std::string layout, std::string value, std::string layout_elem,
                 std::string value_elem, std::string message)
      : Layout(std::move(layout)),
        Value(std::move(value)),
        LayoutElem(std::move(layout_elem)),
        ValueElem(std::move(value_elem)),
        Msg(std::move(message)) {}
  std::string Message() const override;

  std::string Layout, Value, LayoutElem, ValueElem;
  std::string Msg;  // Go's Message field, such as ": day out of range"
};

// time.Parse with time.RFC3339 (which, as in Go, accepts fractional seconds).
// Errors carry Go's texts, e.g. `parsing time "x" as "2006-01-02T15:04:05Z07:00": cannot parse "x"
// as "2006"`.
Error ParseRFC3339(std::string_view text, Time* out);

// time.Parse with any of Go's layouts. A time without zone in the text is
// UTC; an offset or abbreviation that the local zone uses at that instant
// gives a local time, any other a fixed zone (named "" for a bare offset).
Error ParseTime(std::string_view layout, std::string_view text, Time* out);

}  // namespace norq::base
