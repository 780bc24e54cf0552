#include "encoding/gob/time_binary.h"

#include <cstdint>

namespace norq::encoding::gob {

namespace {
constexpr uint8_t kVersion1 = 1;
constexpr uint8_t kVersion2 = 2;
constexpr size_t kLenV1 = 15;
constexpr int16_t kUTCOffset = -1;

void PutBE(std::string& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

uint64_t GetBE(std::string_view in, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<uint8_t>(in[at + i]);
  return v;
}
}  // namespace

base::Error AppendTimeBinary(std::string& out, const base::Time& t) {
  int16_t offset_min = kUTCOffset;
  int8_t offset_sec = 0;
  uint8_t version = kVersion1;
  if (t.ZoneKind() != base::Time::Zone::kUTC) {
    int32_t offset = t.Offset();
    if (offset % 60 != 0) {
      version = kVersion2;
      offset_sec = static_cast<int8_t>(offset % 60);
    }
    offset /= 60;
    if (offset < -32768 || offset == -1 || offset > 32767) {
      return base::New("Time.MarshalBinary: unexpected zone offset");
    }
    offset_min = static_cast<int16_t>(offset);
  }
  out.push_back(static_cast<char>(version));
  PutBE(out, static_cast<uint64_t>(t.InternalSeconds()), 8);
  PutBE(out, static_cast<uint32_t>(t.Nanosecond()), 4);
  PutBE(out, static_cast<uint16_t>(offset_min), 2);
  if (version == kVersion2) out.push_back(static_cast<char>(offset_sec));
  return {};
}

base::Error ParseTimeBinary(std::string_view data, base::Time& t) {
  if (data.empty()) return base::New("Time.UnmarshalBinary: no data");
  auto version = static_cast<uint8_t>(data[0]);
  if (version != kVersion1 && version != kVersion2) {
    return base::New("Time.UnmarshalBinary: unsupported version");
  }
  size_t want = version == kVersion1 ? kLenV1 : kLenV1 + 1;
  if (data.size() != want) return base::New("Time.UnmarshalBinary: invalid length");
  auto sec = static_cast<int64_t>(GetBE(data, 1, 8));
  auto nsec = static_cast<int32_t>(GetBE(data, 9, 4));
  auto offset_min = static_cast<int16_t>(GetBE(data, 13, 2));
  if (nsec < 0 || nsec >= 1000000000) return base::New("Time.UnmarshalBinary: invalid nanoseconds");
  if (offset_min == kUTCOffset) {
    t = base::Time::FromInternal(sec, nsec, 0, base::Time::Zone::kUTC, "UTC");
    return {};
  }
  int32_t offset = int32_t{offset_min} * 60;
  if (version == kVersion2) offset += static_cast<int8_t>(data[15]);
  t = base::Time::FromInternal(sec, nsec, offset, base::Time::Zone::kFixed, "");
  return {};
}

}  // namespace norq::encoding::gob
