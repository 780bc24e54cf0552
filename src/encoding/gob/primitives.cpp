/*
 * Writes and reads the scalars of the stream. Signed integers and floats are first turned into
 * unsigned ones, so AppendUint and ReadUint alone define the byte layout, and lengths use it too.
 * A failed read leaves its result untouched, but the cursor may already have moved past the count
 * or length.
 */
#include "encoding/gob/primitives.h"

#include <fmt/format.h>

#include <bit>
#include <cstring>

#include "encoding/gob/errors.h"

namespace norq::encoding::gob {

void AppendUint(std::string& out, uint64_t x) {
  if (x < 0x80) {
    out.push_back(static_cast<char>(x));
    return;
  }
  char buf[9];
  int n = 0;
  for (uint64_t v = x; v != 0; v >>= 8) ++n;
  // For 256, n is 2 and the first byte is -2, or 0xfe, followed by 01 00.
  buf[0] = static_cast<char>(-n);
  // Filled from the back, since the lowest byte of x comes off first but goes last.
  for (int i = n; i >= 1; --i) {
    buf[i] = static_cast<char>(x & 0xff);
    x >>= 8;
  }
  out.append(buf, static_cast<size_t>(n) + 1);
}

uint64_t IntToWire(int64_t x) {
  uint64_t u = static_cast<uint64_t>(x);
  // The complement, unlike negation, cannot overflow for the smallest int64_t. For -3 it gives 2,
  // then 5 with the sign bit.
  return x < 0 ? (~u << 1) | 1 : u << 1;
}

int64_t IntFromWire(uint64_t x) {
  uint64_t i = x >> 1;
  // 5 shifts to 2, whose complement is -3.
  if (x & 1) i = ~i;
  return static_cast<int64_t>(i);
}

// 17.0 is 0x4031000000000000; reversed it is 0x3140, which needs three bytes in all.
uint64_t FloatToWire(double x) { return __builtin_bswap64(std::bit_cast<uint64_t>(x)); }

double FloatFromWire(uint64_t bits) { return std::bit_cast<double>(__builtin_bswap64(bits)); }

void AppendInt(std::string& out, int64_t x) { AppendUint(out, IntToWire(x)); }

void AppendFloat(std::string& out, double x) { AppendUint(out, FloatToWire(x)); }

void AppendBytes(std::string& out, std::string_view bytes) {
  AppendUint(out, bytes.size());
  out.append(bytes);
}

base::Error ByteReader::ReadUint(uint64_t& x) {
  if (pos_ >= data_.size()) return base::ErrUnexpectedEOF;
  auto b = static_cast<uint8_t>(data_[pos_++]);
  if (b < 0x80) {
    x = b;
    return {};
  }
  // b is at least 0x80 here, so n lies between 1 and 128: 0xfe gives 2, 0x80 gives 128 and is
  // refused.
  int n = -static_cast<int8_t>(b);
  if (n > 8) return ErrBadUint();
  if (static_cast<size_t>(n) > data_.size() - pos_) {
    return base::New(fmt::format("gob: invalid uint data length {}: exceeds input size {}", n,
                                 data_.size() - pos_));
  }
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<uint8_t>(data_[pos_++]);
  x = v;
  return {};
}

base::Error ByteReader::ReadInt(int64_t& x) {
  uint64_t u = 0;
  if (auto err = ReadUint(u)) return err;
  x = IntFromWire(u);
  return {};
}

base::Error ByteReader::ReadFloat(double& x) {
  uint64_t u = 0;
  if (auto err = ReadUint(u)) return err;
  x = FloatFromWire(u);
  return {};
}

base::Error ByteReader::ReadLength(size_t& n, std::string_view what) {
  uint64_t u = 0;
  if (auto err = ReadUint(u)) return err;
  // Compared as 64 bits before narrowing, so a huge length cannot wrap into a small one.
  if (u > Remaining()) {
    return base::New(
        fmt::format("gob: invalid {} length {}: exceeds input size {}", what, u, Remaining()));
  }
  n = static_cast<size_t>(u);
  return {};
}

base::Error ByteReader::ReadBytes(std::string_view& bytes, std::string_view what) {
  size_t n = 0;
  if (auto err = ReadLength(n, what)) return err;
  // The view points into the reader's input and lives only as long as that does.
  bytes = data_.substr(pos_, n);
  pos_ += n;
  return {};
}

base::Error ByteReader::Skip(size_t n) {
  if (n > Remaining()) return base::ErrUnexpectedEOF;
  pos_ += n;
  return {};
}

}  // namespace norq::encoding::gob
