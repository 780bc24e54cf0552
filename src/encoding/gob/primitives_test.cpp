/*
 * Pins the scalar encodings to exact byte images and reads each image back, so a mistake made
 * alike in writer and reader still fails. The last two tests feed malformed and truncated input
 * and compare the full error text.
 */
#include "encoding/gob/primitives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "encoding/gob/errors.h"
#include "encoding/gob/testing_records_test.h"

namespace norq::encoding::gob {
namespace {

using testing::Hex;

// Byte images taken from Go's encoding/gob.
TEST(Primitives, UintMatchesGo) {
  // The values sit where the form changes: 127 is the last single byte, 128 the first to need a
  // count byte, and the maximum uses all eight bytes after 0xf8, which is -8.
  struct Case {
    uint64_t value;
    const char* hex;
  } cases[] = {
      {0, "00"},
      {1, "01"},
      {127, "7f"},
      {128, "ff80"},
      {256, "fe0100"},
      {65535, "feffff"},
      {1u << 24, "fc01000000"},
      {std::numeric_limits<uint64_t>::max(), "f8ffffffffffffffff"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendUint(out, c.value);
    EXPECT_EQ(Hex(out), c.hex) << c.value;
    ByteReader r(out);
    uint64_t back = 0;
    ASSERT_FALSE(r.ReadUint(back)) << c.value;
    EXPECT_EQ(back, c.value);
    // Nothing may be left over, or the next value in a stream would start at the wrong byte.
    EXPECT_TRUE(r.Empty());
  }
}

TEST(Primitives, IntMatchesGo) {
  // The sign bit halves the single-byte range: 63 becomes 126 and fits, 64 becomes 128 and does
  // not. -129 becomes 128 * 2 + 1 = 257, hence fe0101.
  struct Case {
    int64_t value;
    const char* hex;
  } cases[] = {
      {0, "00"},
      {-1, "01"},
      {1, "02"},
      {-3, "05"},
      {63, "7e"},
      {64, "ff80"},
      {-129, "fe0101"},
      {std::numeric_limits<int64_t>::max(), "f8fffffffffffffffe"},
      {std::numeric_limits<int64_t>::min(), "f8ffffffffffffffff"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendInt(out, c.value);
    EXPECT_EQ(Hex(out), c.hex) << c.value;
    ByteReader r(out);
    int64_t back = 0;
    ASSERT_FALSE(r.ReadInt(back));
    EXPECT_EQ(back, c.value);
  }
}

TEST(Primitives, FloatMatchesGo) {
  struct Case {
    double value;
    const char* hex;
  } cases[] = {
      {0.0, "00"}, {1.0, "fef03f"}, {2.0, "40"}, {-2.5, "fe04c0"}, {17.0, "fe3140"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendFloat(out, c.value);
    EXPECT_EQ(Hex(out), c.hex) << c.value;
    ByteReader r(out);
    // Starts at 1 so that the 0.0 case fails if nothing is written.
    double back = 1;
    ASSERT_FALSE(r.ReadFloat(back));
    EXPECT_EQ(back, c.value);
  }
  // NaN is unequal to itself, so it cannot go through the table's comparison.
  std::string out;
  AppendFloat(out, std::numeric_limits<double>::quiet_NaN());
  ByteReader r(out);
  double back = 0;
  ASSERT_FALSE(r.ReadFloat(back));
  EXPECT_TRUE(std::isnan(back));
}

TEST(Primitives, MalformedInputIsAnError) {
  // 0xf7 announces 9 bytes and 0x80 announces 128, both above the limit of 8; 0xfe announces 2
  // where only one follows.
  struct Case {
    std::string bytes;
    const char* message;
  } cases[] = {
      {"", "unexpected EOF"},
      {"\xf7", "gob: encoded unsigned integer out of range"},
      {"\x80", "gob: encoded unsigned integer out of range"},
      {"\xfe\x01", "gob: invalid uint data length 2: exceeds input size 1"},
  };
  for (const auto& c : cases) {
    ByteReader r(c.bytes);
    uint64_t x = 0;
    auto err = r.ReadUint(x);
    ASSERT_TRUE(err) << Hex(c.bytes);
    EXPECT_EQ(err.Message(), c.message);
  }
}

TEST(Primitives, BytesCheckTheirLengthAgainstTheInput) {
  std::string out;
  AppendBytes(out, "hello");
  ByteReader ok(out);
  std::string_view got;
  ASSERT_FALSE(ok.ReadBytes(got, "string"));
  EXPECT_EQ(got, "hello");

  // Four bytes hold the length 5 and "hel", so the error reports 3 bytes left.
  ByteReader cut(std::string_view(out).substr(0, 4));
  auto err = cut.ReadBytes(got, "string");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "gob: invalid string length 5: exceeds input size 3");
}

}  // namespace
}  // namespace norq::encoding::gob
