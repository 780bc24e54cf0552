/*
 * Turns a zone name into a table of UTC offsets and looks instants up in it. Load settles UTC and
 * Local without a file; for other names it reads a TZif file, chooses the 32-bit or 64-bit block
 * and fills the transitions, their type indexes and the types. In then applies the type of the
 * last transition at or before the instant. A failed Load leaves *out as UTC.
 */
#include "analytics/zone_location.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace norq::analytics {

namespace {

constexpr const char kZoneDir[] = "/usr/share/zoneinfo/";

int64_t BigEndian(const std::string& b, size_t at, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | uint8_t(b[at + i]);
  // The cast through int32_t extends the sign: bytes FF FF FF FF give -1, as offsets west of UTC
  // and times before 1970 need.
  if (n == 4) return int32_t(uint32_t(v));
  return int64_t(v);
}

// Zone files are a few kilobytes; anything far larger is not one.
constexpr size_t kMaxZoneFile = 1 << 20;

bool ReadZoneFile(const std::string& path, std::string* out) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  out->resize(kMaxZoneFile);
  size_t n = std::fread(out->data(), 1, out->size(), f);
  std::fclose(f);
  out->resize(n);
  // A read that fills the whole buffer may have been cut short, so it counts as a failure.
  return n < kMaxZoneFile;
}

}  // namespace

base::Error ZoneLocation::Load(const std::string& name, ZoneLocation* out) {
  *out = ZoneLocation();
  if (name.empty() || name == "UTC") return {};
  if (name == "Local") {
    out->kind_ = Kind::kLocal;
    return {};
  }
  if (name.find("..") != std::string::npos || name[0] == '/' || name[0] == '\\') {
    return base::New("time: invalid location name");
  }
  const base::Error unknown = base::New("unknown time zone " + name);
  // fopen takes a C string and would stop at an embedded NUL, opening the file of a shorter name.
  if (name.find('\0') != std::string::npos) return unknown;
  std::string b;
  if (!ReadZoneFile(kZoneDir + name, &b)) return unknown;
  if (b.size() < 44 || b.compare(0, 4, "TZif") != 0) return unknown;

  // The version 1 block (32-bit times), then from version 2 on a second
  // header with 64-bit times, which is the one read when present.
  auto counts = [&b](size_t at, int64_t c[6]) {
    for (int i = 0; i < 6; ++i) c[i] = BigEndian(b, at + 20 + 4 * size_t(i), 4);
  };
  int64_t c[6];
  counts(0, c);
  size_t at = 0;
  size_t time_size = 4;
  if (b[4] >= '2') {
    // Size of the version 1 data to skip. With 2 transitions, 2 types, 8 abbreviation bytes and no
    // other entries it is 10 + 12 + 8 = 30, so the second header starts at 74.
    size_t v1 = size_t(c[3] * 5 + c[4] * 6 + c[5] + c[2] * 8 + c[1] + c[0]);
    at = 44 + v1;
    if (b.size() < at + 44 || b.compare(at, 4, "TZif") != 0) return unknown;
    counts(at, c);
    time_size = 8;
  }
  const int64_t timecnt = c[3], typecnt = c[4], charcnt = c[5];
  size_t p = at + 44;
  size_t need = p + size_t(timecnt) * (time_size + 1) + size_t(typecnt) * 6 + size_t(charcnt);
  if (typecnt < 1 || b.size() < need) return unknown;
  ZoneLocation loc;
  loc.kind_ = Kind::kDatabase;
  for (int64_t i = 0; i < timecnt; ++i, p += time_size) {
    loc.transitions_.push_back(BigEndian(b, p, time_size));
  }
  for (int64_t i = 0; i < timecnt; ++i, ++p) loc.transition_types_.push_back(uint8_t(b[p]));
  size_t chars = p + size_t(typecnt) * 6;
  for (int64_t i = 0; i < typecnt; ++i, p += 6) {
    // Byte 5 of a type record is the offset of its NUL-terminated abbreviation within the
    // character block.
    size_t idx = uint8_t(b[p + 5]);
    std::string abbrev;
    for (size_t k = chars + idx; k < chars + size_t(charcnt) && b[k] != '\0'; ++k) abbrev += b[k];
    loc.types_.push_back({int32_t(BigEndian(b, p, 4)), abbrev});
  }
  // In indexes types_ without a check of its own, so an index past the last type fails the load
  // here.
  for (uint8_t t : loc.transition_types_) {
    if (t >= loc.types_.size()) return unknown;
  }
  *out = std::move(loc);
  return {};
}

base::Time ZoneLocation::In(const base::Time& t) const {
  switch (kind_) {
    case Kind::kUTC:
      return t.UTC();
    case Kind::kLocal:
      return t.Local();
    case Kind::kDatabase:
      break;
  }
  const int64_t unix = t.Unix();
  // With transitions at 100 and 200, instant 100 yields position 1 and so transition 0's type;
  // instant 250 yields the end and so transition 1's type.
  auto it = std::upper_bound(transitions_.begin(), transitions_.end(), unix);
  // Before the first transition the zone's first type applies.
  const Type& type = it == transitions_.begin()
                         ? types_[0]
                         : types_[transition_types_[size_t(it - transitions_.begin()) - 1]];
  return t.In(type.offset, type.abbrev);
}

}  // namespace norq::analytics
