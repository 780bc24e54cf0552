/*
 * Tests the decoder with hand-written hexadecimal input, where exact bytes matter, and with
 * Marshal output, where whole records do. The record types stand in a namespace of their own and
 * differ in their fields, so data written from one can be read into the other. Most tests start
 * from a filled record, or one with a marked field, to tell a value that was kept from one that
 * was overwritten or reset.
 */
#include "encoding/msgpack/decode.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "encoding/msgpack/encode.h"
#include "encoding/msgpack/errors.h"
#include "reflect/reflect.h"

namespace dec_types {

using norq::base::Time;
using norq::reflect::Dynamic;
using norq::reflect::GoUint;
using norq::reflect::Map;
using norq::reflect::Ptr;
using norq::reflect::Slice;

struct City {
  GoUint GeoNameID = 0;
  std::string Name;
};
NORQ_RECORD(City, "dec", (GeoNameID, ""), (Name, ""));

struct Geo {
  // The type is qualified because the member has the same name; plain City would change its
  // meaning inside the struct.
  dec_types::City City;
};
NORQ_RECORD(Geo, "dec", (City, ""));

// Has one field for each main kind of destination: string, integer, nested record, slice, map,
// pointer, time and interface.
struct V1 {
  std::string Name;
  int64_t Count = 0;
  dec_types::Geo Geo;
  Slice<std::string> Tags;
  Map<std::string, int64_t> Counts;
  Ptr<int64_t> P;
  Time When;
  Dynamic Any;
};
NORQ_RECORD(V1, "dec", (Name, ""), (Count, ""), (Geo, ""), (Tags, ""), (Counts, ""), (P, ""),
            (When, ""), (Any, ""));

// V1 with fields that V1 does not know, one of them nested deeply.
struct V2 {
  Map<std::string, Slice<Dynamic>> Extra;
  std::string Name;
  dec_types::Geo Geo;
  double Score = 0;
};
NORQ_RECORD(V2, "dec", (Extra, ""), (Name, ""), (Geo, ""), (Score, ""));

}  // namespace dec_types

namespace norq::encoding::msgpack {
namespace {

using dec_types::V1;
using dec_types::V2;
using reflect::Dynamic;

// Bytes from hexadecimal digits; spaces only group them.
std::string Hex(std::string_view hex) {
  std::string digits;
  for (char c : hex) {
    if (c != ' ') digits.push_back(c);
  }
  std::string out;
  // Takes two digits at a time and drops a last odd one, so inputs must spell whole bytes.
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(char(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Turns results of different types into text, so that one table can hold them all. A mismatch gets
// a fixed word, while any other error keeps its message and cannot pass for one. Doubles print
// with six decimals.
template <class T>
std::string DecodedText(std::string_view data) {
  T v{};
  base::Error err = Unmarshal(data, &v);
  if (base::Is(err, ErrTypeMismatch)) return "mismatch";
  if (err) return "error: " + err.Message();
  return std::to_string(v);
}

TEST(MsgpackDecode, IntegersOfAnyWidthIntoFieldsThatHoldThem) {
  const std::map<std::string, std::function<std::string(std::string_view)>> into = {
      {"int8", DecodedText<int8_t>},     {"int16", DecodedText<int16_t>},
      {"int32", DecodedText<int32_t>},   {"int64", DecodedText<int64_t>},
      {"uint8", DecodedText<uint8_t>},   {"uint32", DecodedText<uint32_t>},
      {"uint64", DecodedText<uint64_t>}, {"float64", DecodedText<double>},
  };
  struct Row {
    const char* hex;
    const char* into;
    const char* want;
  };
  // The rows sit at the limits: d3 ending in 80 is -128 and fits int8, while d1 ff7f is -129 and
  // does not. The bytes 80000000 are 2147483648 after ce but -2147483648 after d2. a1 31 is the
  // string "1", which is not parsed as a number.
  const Row rows[] = {
      {"05", "int8", "5"},
      {"cd 0100", "int16", "256"},
      {"cd 0100", "int8", "mismatch"},
      {"cd 0100", "uint8", "mismatch"},
      {"cf 00000000000000ff", "uint8", "255"},
      {"d3 ffffffffffffff80", "int8", "-128"},
      {"d1 ff7f", "int8", "mismatch"},
      {"d0 ff", "int64", "-1"},
      {"ff", "int64", "-1"},
      {"ff", "uint64", "mismatch"},
      {"cf ffffffffffffffff", "uint64", "18446744073709551615"},
      {"cf ffffffffffffffff", "int64", "mismatch"},
      {"ce 80000000", "int32", "mismatch"},
      {"ce 80000000", "uint32", "2147483648"},
      {"d2 80000000", "int32", "-2147483648"},
      {"d3 0000000100000000", "uint32", "mismatch"},
      {"cd 0100", "float64", "256.000000"},
      {"ca 40500000", "float64", "3.250000"},
      {"cb 3ff8000000000000", "int64", "mismatch"},
      {"a1 31", "int64", "mismatch"},
      {"c3", "int64", "mismatch"},
      {"c0", "int64", "0"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(into.at(r.into)(Hex(r.hex)), r.want) << r.hex << " into " << r.into;
  }
}

TEST(MsgpackDecode, MismatchNamesFieldPathAndOffset) {
  Dynamic::Object city = {{"GeoNameID", Dynamic::Of(std::string("x"))}};
  Dynamic::Object geo = {{"City", Dynamic::Of(city)}};
  Dynamic::Object rec = {{"Geo", Dynamic::Of(geo)}};
  std::string data;
  ASSERT_FALSE(Marshal(Dynamic::Of(rec), &data));

  V1 v;
  base::Error err = Unmarshal(data, &v);
  ASSERT_TRUE(base::Is(err, ErrTypeMismatch)) << err.Message();
  // Counting one-byte headers: the outer map is at 0, "Geo" at 1 to 4, its map at 5, "City" at 6
  // to 10, its map at 11 and "GeoNameID" at 12 to 21, so the string starts at 22.
  EXPECT_EQ(err.Message(),
            "msgpack: cannot decode string into uint at offset 22 (field Geo.City.GeoNameID)");
}

TEST(MsgpackDecode, MalformedInput) {
  struct Row {
    const char* hex;
    const char* into;
    base::Error want;
  };
  // The error depends on which check comes first. 91 c1 is malformed even for a record, because
  // validation meets c1 before the array is compared with the destination. 81 01 02 is
  // well-formed, so its integer key is judged by the destination: malformed for a record, a
  // mismatch for an interface. In the time rows, 3b9aca00 is 1000000000, one more than the
  // nanoseconds allow.
  const Row rows[] = {
      {"", "any", ErrUnexpectedEnd},
      {"a3 6162", "any", ErrUnexpectedEnd},
      {"dc 00", "any", ErrUnexpectedEnd},
      {"dd ffffffff", "any", ErrUnexpectedEnd},  // 4G elements announced, none there
      {"df ffffffff", "record", ErrUnexpectedEnd},
      {"c6 ffffffff 00", "any", ErrUnexpectedEnd},
      {"d9", "any", ErrUnexpectedEnd},
      {"cf 0000", "any", ErrUnexpectedEnd},
      {"c1", "any", ErrMalformed},
      {"91 c1", "record", ErrMalformed},
      {"01 02", "any", ErrMalformed},
      {"81 01 02", "record", ErrMalformed},
      {"92 00 ce 3b9aca00", "time", ErrMalformed},
      {"92 cf 7fffffffffffffff 00", "time", ErrMalformed},
      {"93 00 00 00", "time", ErrTypeMismatch},
      {"92 a0 00", "time", ErrTypeMismatch},
      {"d4 01 02", "any", ErrTypeMismatch},
      {"81 01 02", "any", ErrTypeMismatch},
      {"92 00 00", "record", ErrTypeMismatch},
  };
  for (const Row& r : rows) {
    std::string data = Hex(r.hex);
    base::Error err;
    if (std::string_view(r.into) == "any") {
      Dynamic d;
      err = Unmarshal(data, &d);
    } else if (std::string_view(r.into) == "time") {
      base::Time t;
      err = Unmarshal(data, &t);
    } else {
      V1 v;
      err = Unmarshal(data, &v);
    }
    EXPECT_TRUE(base::Is(err, r.want)) << r.hex << " into " << r.into << ": " << err.Message();
  }
}

// Every field is set to something other than its zero value, so a reset shows. -70000 also needs
// more than 16 bits.
V1 Filled() {
  V1 v;
  v.Name = "n";
  v.Count = -70000;
  v.Geo.City = {7, "Berlin"};
  v.Tags = {"a", "b"};
  v.Counts = {{"x", 1}};
  v.P = reflect::Ptr<int64_t>::Make(5);
  v.When = base::Time::Unix(1700000000, 5);
  v.Any = Dynamic::Of(std::string("any"));
  return v;
}

TEST(MsgpackDecode, TruncatedInputChangesNothing) {
  std::string data;
  ASSERT_FALSE(Marshal(Filled(), &data));
  // Tries each proper prefix, the empty one included. The record is a single map, so no prefix of
  // it is a complete value.
  for (size_t n = 0; n < data.size(); ++n) {
    V1 v;
    v.Name = "kept";
    base::Error err = Unmarshal(std::string_view(data).substr(0, n), &v);
    ASSERT_TRUE(base::Is(err, ErrUnexpectedEnd)) << n << ": " << err.Message();
    ASSERT_EQ(v.Name, "kept");
    ASSERT_TRUE(v.Tags.IsNil());
  }
}

TEST(MsgpackDecode, UnknownKeysSkippedAbsentFieldsKept) {
  V2 newer;
  // The unknown value holds a list inside a list, so skipping it has to follow nested counts to
  // reach the right next key.
  newer.Extra = {{"deep", {Dynamic::Of(Dynamic::List{Dynamic::Of(int64_t(1))})}}};
  newer.Name = "from v2";
  newer.Geo.City = {65536, "Paris"};
  newer.Score = 2.5;
  std::string data;
  ASSERT_FALSE(Marshal(newer, &data));

  V1 v = Filled();
  base::Error err = Unmarshal(data, &v);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(v.Name, "from v2");
  EXPECT_EQ(v.Geo.City.GeoNameID, 65536u);
  EXPECT_EQ(v.Geo.City.Name, "Paris");
  // V2 has no Count or Tags, so these must still be the values from Filled.
  EXPECT_EQ(v.Count, -70000);
  EXPECT_EQ(v.Tags, (reflect::Slice<std::string>{"a", "b"}));
}

// 88 announces eight pairs and c0 is nil. Some literals are split after the length byte because a
// hex escape would swallow a following C or A as another digit.
TEST(MsgpackDecode, NilEmptiesAndListsAreReplaced) {
  // Every field nil, then lists and maps shorter than the ones held.
  std::string nils = Hex("88") + "\xa4Name" + Hex("c0") +
                     "\xa5"
                     "Count" +
                     Hex("c0") + "\xa3Geo" + Hex("c0") + "\xa4Tags" + Hex("c0") +
                     "\xa6"
                     "Counts" +
                     Hex("c0") + "\xa1P" + Hex("c0") + "\xa4When" + Hex("c0") +
                     "\xa3"
                     "Any" +
                     Hex("c0");
  V1 v = Filled();
  base::Error err = Unmarshal(nils, &v);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(v.Name, "");
  EXPECT_EQ(v.Count, 0);
  EXPECT_EQ(v.Geo.City.GeoNameID, 0u);
  EXPECT_TRUE(v.Tags.IsNil());
  EXPECT_TRUE(v.Counts.IsNil());
  EXPECT_TRUE(v.P.IsNil());
  EXPECT_TRUE(v.When.IsZero());
  EXPECT_TRUE(v.Any.IsNil());

  v = Filled();
  // Two pairs: Tags with an array of one one-byte string, and Counts with 80, the empty map.
  std::string shorter = Hex("82") + "\xa4Tags" + Hex("91 a1") + "c" +
                        "\xa6"
                        "Counts" +
                        Hex("80");
  ASSERT_FALSE(Unmarshal(shorter, &v));
  EXPECT_EQ(v.Tags, (reflect::Slice<std::string>{"c"}));
  EXPECT_TRUE(v.Counts.empty());
  // An empty map in the input must stay distinct from nil.
  EXPECT_FALSE(v.Counts.IsNil());
}

TEST(MsgpackDecode, DeepNestingStopsWithAnError) {
  // A million nested one-element arrays around a nil. The final c0 makes the input complete;
  // without it validation would report an unexpected end and the depth check would not be reached.
  std::string data(1000000, '\x91');
  data.push_back('\xc0');
  Dynamic d;
  base::Error err = Unmarshal(data, &d);
  EXPECT_TRUE(base::Is(err, ErrExceededMaxDepth)) << err.Message();
}

}  // namespace
}  // namespace norq::encoding::msgpack
