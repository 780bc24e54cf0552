// The MessagePack wire: format codes and the writers of each value's
// header, in the smallest form that holds it.
//
// Every writer appends to one std::string and allocates nothing else, so a
// record's encoding costs the growth of its output buffer only.
//
// Thread-safety: constants and pure functions.
#pragma once

#include <bit>
#include <cstdint>
#include <string>

namespace norq::encoding::msgpack::wire {

inline constexpr uint8_t kPositiveFixintMax = 0x7f;
inline constexpr uint8_t kFixMap = 0x80;
inline constexpr uint8_t kFixArray = 0x90;
inline constexpr uint8_t kFixStr = 0xa0;
inline constexpr uint8_t kNil = 0xc0;
inline constexpr uint8_t kNeverUsed = 0xc1;
inline constexpr uint8_t kFalse = 0xc2;
inline constexpr uint8_t kTrue = 0xc3;
inline constexpr uint8_t kBin8 = 0xc4;
inline constexpr uint8_t kBin16 = 0xc5;
inline constexpr uint8_t kBin32 = 0xc6;
inline constexpr uint8_t kExt8 = 0xc7;
inline constexpr uint8_t kExt16 = 0xc8;
inline constexpr uint8_t kExt32 = 0xc9;
inline constexpr uint8_t kFloat32 = 0xca;
inline constexpr uint8_t kFloat64 = 0xcb;
inline constexpr uint8_t kUint8 = 0xcc;
inline constexpr uint8_t kUint16 = 0xcd;
inline constexpr uint8_t kUint32 = 0xce;
inline constexpr uint8_t kUint64 = 0xcf;
inline constexpr uint8_t kInt8 = 0xd0;
inline constexpr uint8_t kInt16 = 0xd1;
inline constexpr uint8_t kInt32 = 0xd2;
inline constexpr uint8_t kInt64 = 0xd3;
inline constexpr uint8_t kFixExt1 = 0xd4;
inline constexpr uint8_t kFixExt16 = 0xd8;
inline constexpr uint8_t kStr8 = 0xd9;
inline constexpr uint8_t kStr16 = 0xda;
inline constexpr uint8_t kStr32 = 0xdb;
inline constexpr uint8_t kArray16 = 0xdc;
inline constexpr uint8_t kArray32 = 0xdd;
inline constexpr uint8_t kMap16 = 0xde;
inline constexpr uint8_t kMap32 = 0xdf;
inline constexpr uint8_t kNegativeFixintMin = 0xe0;

// The longest string, binary, array or map the format can announce.
inline constexpr uint64_t kMaxLength = 0xffffffff;

// A code followed by the low `bytes` bytes of v, big-endian.
inline void AppendCoded(std::string& out, uint8_t code, uint64_t v, int bytes) {
  char buf[9];
  buf[0] = char(code);
  for (int i = 0; i < bytes; ++i) buf[1 + i] = char(v >> (8 * (bytes - 1 - i)));
  out.append(buf, size_t(1 + bytes));
}

inline void AppendNil(std::string& out) { out.push_back(char(kNil)); }
inline void AppendBool(std::string& out, bool b) { out.push_back(char(b ? kTrue : kFalse)); }

inline void AppendUint(std::string& out, uint64_t u) {
  if (u <= kPositiveFixintMax) {
    out.push_back(char(u));
  } else if (u <= 0xff) {
    AppendCoded(out, kUint8, u, 1);
  } else if (u <= 0xffff) {
    AppendCoded(out, kUint16, u, 2);
  } else if (u <= 0xffffffff) {
    AppendCoded(out, kUint32, u, 4);
  } else {
    AppendCoded(out, kUint64, u, 8);
  }
}

// Non-negative values take the unsigned forms.
inline void AppendInt(std::string& out, int64_t i) {
  if (i >= 0) {
    AppendUint(out, uint64_t(i));
  } else if (i >= -32) {
    out.push_back(char(uint8_t(i)));
  } else if (i >= INT8_MIN) {
    AppendCoded(out, kInt8, uint64_t(i), 1);
  } else if (i >= INT16_MIN) {
    AppendCoded(out, kInt16, uint64_t(i), 2);
  } else if (i >= INT32_MIN) {
    AppendCoded(out, kInt32, uint64_t(i), 4);
  } else {
    AppendCoded(out, kInt64, uint64_t(i), 8);
  }
}

inline void AppendFloat32(std::string& out, float f) {
  AppendCoded(out, kFloat32, std::bit_cast<uint32_t>(f), 4);
}
inline void AppendFloat64(std::string& out, double f) {
  AppendCoded(out, kFloat64, std::bit_cast<uint64_t>(f), 8);
}

// The headers below take n <= kMaxLength; callers check longer values.
inline void AppendStrHeader(std::string& out, uint64_t n) {
  if (n < 32) {
    out.push_back(char(kFixStr | n));
  } else if (n <= 0xff) {
    AppendCoded(out, kStr8, n, 1);
  } else if (n <= 0xffff) {
    AppendCoded(out, kStr16, n, 2);
  } else {
    AppendCoded(out, kStr32, n, 4);
  }
}

inline void AppendBinHeader(std::string& out, uint64_t n) {
  if (n <= 0xff) {
    AppendCoded(out, kBin8, n, 1);
  } else if (n <= 0xffff) {
    AppendCoded(out, kBin16, n, 2);
  } else {
    AppendCoded(out, kBin32, n, 4);
  }
}

inline void AppendArrayHeader(std::string& out, uint64_t n) {
  if (n < 16) {
    out.push_back(char(kFixArray | n));
  } else if (n <= 0xffff) {
    AppendCoded(out, kArray16, n, 2);
  } else {
    AppendCoded(out, kArray32, n, 4);
  }
}

inline void AppendMapHeader(std::string& out, uint64_t n) {
  if (n < 16) {
    out.push_back(char(kFixMap | n));
  } else if (n <= 0xffff) {
    AppendCoded(out, kMap16, n, 2);
  } else {
    AppendCoded(out, kMap32, n, 4);
  }
}

}  // namespace norq::encoding::msgpack::wire
