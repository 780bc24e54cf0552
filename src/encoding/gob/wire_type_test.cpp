/*
 * Checks the hand-written wireType codec from both ends: fixed bytes that must come out and read
 * back, round trips compared by equality, and malformed input paired with the exact message
 * expected. The byte strings are hexadecimal text that Unhex turns into raw bytes.
 */
#include "encoding/gob/wire_type.h"

#include <gtest/gtest.h>

#include "encoding/gob/testing_records_test.h"

namespace norq::encoding::gob {
namespace {

using testing::Unhex;

// The descriptions below are the bytes Go's encoder wrote for
// struct Outer { ID uint64; V interface{}; S string } and for []string.
TEST(WireType, MatchesGoBytes) {
  WireType outer;
  outer.form = WireType::Form::kStruct;
  outer.name = "Outer";
  outer.id = 65;
  outer.fields = {{"ID", kTUint}, {"V", kTInterface}, {"S", kTString}};
  WireType strings;
  strings.form = WireType::Form::kSlice;
  strings.id = 67;
  strings.elem = kTString;

  // The id 65 travels as ff82: signed values are doubled, giving 130 or 0x82, and ff says that one
  // byte follows. In the second case the delta 02 steps over the empty name straight to the id.
  struct Case {
    WireType wire;
    const char* hex;
  } cases[] = {
      {outer,
       "030101054f75746572"
       "01ff8200"
       "0103"
       "01024944"
       "010600"
       "010156"
       "011000"
       "010153"
       "010c00"
       "0000"},
      {strings, "020102ff8600010c0000"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendWireType(out, c.wire);
    EXPECT_EQ(out, Unhex(c.hex)) << c.wire.name;
    ByteReader in(out);
    WireType back;
    ASSERT_FALSE(ReadWireType(in, back, 100));
    EXPECT_EQ(back, c.wire);
    // Equality alone would miss a reader that stops early, so the input must also be used up.
    EXPECT_TRUE(in.Empty());
  }
}

TEST(WireType, RoundTripsEveryForm) {
  WireType array{WireType::Form::kArray, "[3]int", 70, kTInt, 0, 3, {}};
  // Positional order puts elem before key, so this is a string-keyed map of ints.
  WireType map{WireType::Form::kMap, "map[string]int", 71, kTInt, kTString, 0, {}};
  WireType empty_struct{WireType::Form::kStruct, "Empty", 72, 0, 0, 0, {}};
  WireType binary{WireType::Form::kBinaryMarshaler, "Time", 73, 0, 0, 0, {}};
  for (const auto& w : {array, map, empty_struct, binary}) {
    std::string out;
    AppendWireType(out, w);
    ByteReader in(out);
    WireType back;
    ASSERT_FALSE(ReadWireType(in, back, 100)) << w.name;
    EXPECT_EQ(back, w);
  }
}

TEST(WireType, RejectsMalformedDescriptions) {
  struct Case {
    const char* hex;
    const char* message;
  } cases[] = {
      {"00", "gob: bad data: empty type description"},
      {"08", "gob: bad data: field numbers out of bounds"},
      {"0201050000", "gob: bad data: field numbers out of bounds"},
      {"0301010aff", "gob: invalid string length 10: exceeds input size 1"},
      {"030100010500", "gob: invalid field list length 5: exceeds input size 1"},
      {"0301000103000000", "gob: type description with too many fields: 3"},
      {"0100010000", "gob: bad data: type description holds more than one type"},
  };
  for (const auto& c : cases) {
    std::string bytes = Unhex(c.hex);
    ByteReader in(bytes);
    WireType w;
    // With a limit of 2, a count of 3 fails on the limit, since three bytes still follow it, while
    // a count of 5 with one byte left fails on the input size first.
    auto err = ReadWireType(in, w, 2);
    ASSERT_TRUE(err) << c.hex;
    EXPECT_EQ(err.Message(), c.message) << c.hex;
  }
}

}  // namespace
}  // namespace norq::encoding::gob
