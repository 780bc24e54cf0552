// Time's instant arithmetic and the proleptic Gregorian calendar, valid for
// every year an int64 count of seconds from year 1 reaches.
#include "base/time.h"

#include <ctime>
#include <limits>

#include "base/local_zone.h"

namespace norq::base {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kNanosPerSecond = 1000000000;
// Days from January 1 of year 1 to January 1, 1970.
constexpr int64_t kDaysToUnixEpoch = 719162;

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a civil date (H. Hinnant's algorithm); month
// must be 1..12, day may run past the month's end.
int64_t DaysFromCivil(int64_t y, int m, int64_t d) {
  y -= m <= 2;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, int* m, int* d) {
  z += 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = yoe + era * 400 + (*m <= 2);
}

// Go's norm: moves whole multiples of base from lo into hi so that
// 0 <= lo < base.
void Norm(int64_t* hi, int64_t* lo, int64_t base) {
  const int64_t carry = FloorDiv(*lo, base);
  *hi += carry;
  *lo -= carry * base;
}

}  // namespace

Time Time::Unix(int64_t unix_sec, int64_t nsec) {
  Norm(&unix_sec, &nsec, kNanosPerSecond);
  Time t;
  t.sec_ = unix_sec + kUnixToInternal;
  t.nsec_ = static_cast<int32_t>(nsec);
  return t;
}

Time Time::UnixMilli(int64_t msec) {
  return Unix(FloorDiv(msec, 1000), (msec - FloorDiv(msec, 1000) * 1000) * 1000000);
}

Time Time::Now() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  return Unix(ts.tv_sec, ts.tv_nsec).Local();
}

int64_t Time::UnixNano() const {
  // Outside the years 1678 to 2262 the count does not fit; Go's result then
  // wraps around, and so does this one (unsigned arithmetic, no overflow).
  return static_cast<int64_t>(static_cast<uint64_t>(Unix()) * kNanosPerSecond +
                              static_cast<uint64_t>(nsec_));
}

int64_t Time::UnixMilli() const { return Unix() * 1000 + nsec_ / 1000000; }

Time Time::UTC() const { return FromInternal(sec_, nsec_, 0, Zone::kUTC, "UTC"); }

Time Time::Local() const {
  int32_t offset;
  std::string name;
  LocalZoneAt(Unix(), &offset, &name);
  return FromInternal(sec_, nsec_, offset, Zone::kLocal, std::move(name));
}

Time Time::In(int32_t offset_sec, std::string zone_name) const {
  return FromInternal(sec_, nsec_, offset_sec, Zone::kFixed, std::move(zone_name));
}

Time Time::Add(Duration d) const {
  Time t = *this;
  int64_t sec = d.Nanoseconds() / kNanosPerSecond;
  int64_t nsec = nsec_ + d.Nanoseconds() % kNanosPerSecond;
  Norm(&sec, &nsec, kNanosPerSecond);
  t.sec_ += sec;
  t.nsec_ = static_cast<int32_t>(nsec);
  return t;
}

Duration Time::Sub(const Time& earlier) const {
  // Go saturates a difference that does not fit a Duration.
  const int64_t ds = sec_ - earlier.sec_;
  int64_t ns;
  if (__builtin_mul_overflow(ds, kNanosPerSecond, &ns) ||
      __builtin_add_overflow(ns, static_cast<int64_t>(nsec_ - earlier.nsec_), &ns)) {
    return Duration(ds < 0 ? std::numeric_limits<int64_t>::min()
                           : std::numeric_limits<int64_t>::max());
  }
  return Duration(ns);
}

bool Time::Before(const Time& other) const {
  return sec_ < other.sec_ || (sec_ == other.sec_ && nsec_ < other.nsec_);
}

bool Time::After(const Time& other) const { return other.Before(*this); }

Time::Civil Time::Date() const {
  const int64_t local = sec_ + offset_;
  const int64_t days = FloorDiv(local, kSecondsPerDay) - kDaysToUnixEpoch;
  const int64_t secs = local - FloorDiv(local, kSecondsPerDay) * kSecondsPerDay;
  Civil c{};
  CivilFromDays(days, &c.year, &c.month, &c.day);
  c.hour = static_cast<int>(secs / 3600);
  c.minute = static_cast<int>(secs % 3600 / 60);
  c.second = static_cast<int>(secs % 60);
  // 1970-01-01 was a Thursday.
  c.weekday = static_cast<int>(((days % 7) + 11) % 7);
  c.yday = static_cast<int>(days - DaysFromCivil(c.year, 1, 1) + 1);
  return c;
}

Time Time::FromCivil(int64_t year, int month, int day, int hour, int minute, int second,
                     int32_t nsec, int32_t offset_sec, Zone zone, std::string zone_name) {
  // Out-of-range fields carry into the next larger one, as Go's time.Date.
  int64_t m = month - 1;
  Norm(&year, &m, 12);
  int64_t sec = second, ns = nsec, min = minute, hr = hour, d = day;
  Norm(&sec, &ns, kNanosPerSecond);
  Norm(&min, &sec, 60);
  Norm(&hr, &min, 60);
  Norm(&d, &hr, 24);
  const int64_t days = DaysFromCivil(year, static_cast<int>(m) + 1, 1) + d - 1;
  const int64_t wall =
      days * kSecondsPerDay + hr * 3600 + min * 60 + sec;  // Unix seconds, as if UTC
  if (zone == Zone::kUTC)
    return FromInternal(wall + kUnixToInternal, static_cast<int32_t>(ns), 0, zone, "UTC");
  if (zone == Zone::kLocal) {
    // The offset in effect at the wall time: try the offset of the guess,
    // and once more if that lands in a different period.
    std::string name;
    LocalZoneAt(wall, &offset_sec, &name);
    int32_t second_offset;
    LocalZoneAt(wall - offset_sec, &second_offset, &name);
    if (second_offset != offset_sec) {
      offset_sec = second_offset;
      LocalZoneAt(wall - offset_sec, &second_offset, &name);
    }
    zone_name = std::move(name);
  }
  return FromInternal(wall - offset_sec + kUnixToInternal, static_cast<int32_t>(ns), offset_sec,
                      zone, std::move(zone_name));
}

Time Time::FromInternal(int64_t sec, int32_t nsec, int32_t offset_sec, Zone zone,
                        std::string zone_name) {
  Time t;
  t.sec_ = sec;
  t.nsec_ = nsec;
  t.offset_ = zone == Zone::kUTC ? 0 : offset_sec;
  t.zone_ = zone;
  t.zone_name_ = zone == Zone::kUTC ? "UTC" : std::move(zone_name);
  return t;
}

}  // namespace norq::base
