// The scalar encodings of the typed-value stream: unsigned and signed
// integers, floating-point numbers, and length-prefixed byte strings, written
// exactly as Go's encoding/gob writes them.
//
// An unsigned integer below 128 is one byte; a larger one is a byte holding
// the negated count of the big-endian bytes that follow. A signed integer is
// folded into an unsigned one with the sign in bit 0. A float is its IEEE bits
// with the bytes reversed, so that small exponents compress into few bytes.
//
// Thread-safety: the free functions are pure; a ByteReader is a cursor over
// caller-owned bytes and must not be shared between threads while in use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace norq::encoding::gob {

void AppendUint(std::string& out, uint64_t x);
void AppendInt(std::string& out, int64_t x);
void AppendFloat(std::string& out, double x);
// The length as an unsigned integer, then the bytes.
void AppendBytes(std::string& out, std::string_view bytes);

// The unsigned integer that a float travels as.
uint64_t FloatToWire(double x);
double FloatFromWire(uint64_t bits);
// The unsigned integer that a signed one travels as, and back.
uint64_t IntToWire(int64_t x);
int64_t IntFromWire(uint64_t x);

// Reads scalars from a byte range that must outlive the reader. Every read
// checks the bytes left and fails with a clear error instead of reading past
// the end.
class ByteReader {
 public:
  explicit ByteReader(std::string_view data) : data_(data) {}

  base::Error ReadUint(uint64_t& x);
  base::Error ReadInt(int64_t& x);
  base::Error ReadFloat(double& x);
  // A length that must not exceed the bytes left; what names the thing
  // measured in the error ("string", "slice" ...).
  base::Error ReadLength(size_t& n, std::string_view what);
  // A length-prefixed byte string, viewed in place.
  base::Error ReadBytes(std::string_view& bytes, std::string_view what);
  base::Error Skip(size_t n);

  size_t Remaining() const { return data_.size() - pos_; }
  bool Empty() const { return pos_ == data_.size(); }
  size_t Position() const { return pos_; }
  std::string_view Rest() const { return data_.substr(pos_); }

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

}  // namespace norq::encoding::gob
