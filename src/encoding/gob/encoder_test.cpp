#include "encoding/gob/encoder.h"

#include <gtest/gtest.h>

#include "encoding/gob/decoder.h"
#include "encoding/gob/registry.h"
#include "encoding/gob/testing_records_test.h"

namespace norq::encoding::gob {
namespace {

using namespace testing;  // NOLINT: the test records

// Named as in the Go program whose bytes the first test holds.
namespace x {
struct Inner {
  GoInt A = 0;
  std::string B;
};
NORQ_RECORD(Inner, "x", (A, ""), (B, ""));
}  // namespace x
using Held = x::Inner;

struct Outer {
  uint64_t ID = 0;
  Dynamic V;
  std::string S;
};
NORQ_RECORD(Outer, "main", (ID, ""), (V, ""), (S, ""));

struct Hidden {
  GoInt a = 0;
};
NORQ_RECORD(Hidden, "main", (a, ""));

struct Unregistered {
  GoInt A = 0;
};
NORQ_RECORD(Unregistered, "main", (A, ""));

// The bytes Go's encoder wrote, in a fresh process, for these values on one
// stream: a record whose interface field holds a type not yet described
// (the message ends after its definition and the value goes on in the
// next), the same again, then two top-level non-records.
TEST(Encoder, MatchesGoByteForByte) {
  ASSERT_FALSE(RegisterName<Ptr<Held>>("*x.Inner"));
  Encoder enc;
  struct Step {
    std::function<base::Error(std::string&)> encode;
    const char* hex;
  } steps[] = {
      {[&](std::string& out) {
         return enc.Encode(Outer{7, Dynamic::Of(Ptr<Held>::Make(Held{1, "hi"})), "z"}, out);
       },
       "26ff81030101054f7574657201ff820001030102494401060001015601100001015301"
       "0c0000002dff820107010"
       "82a782e496e6e6572ff83030101054"
       "96e6e657201ff8400010201014101040001014201"
       "0c0000000eff840701020102686900010"
       "17a00"},
      {[&](std::string& out) {
         return enc.Encode(Outer{8, Dynamic::Of(Ptr<Held>::Make(Held{2, ""})), "y"}, out);
       },
       "18ff82010801082a782e496e6e6572ff8403010400010179"
       "00"},
      {[&](std::string& out) { return enc.Encode(int64_t{-3}, out); }, "03040005"},
      {[&](std::string& out) { return enc.Encode(Slice<std::string>{"a"}, out); },
       "0cff850201"
       "02ff8600010c0000"
       "06ff860001"
       "0161"},
  };
  for (auto& step : steps) {
    std::string out;
    ASSERT_FALSE(step.encode(out));
    EXPECT_EQ(Hex(out), step.hex);
  }
}

TEST(Encoder, ZeroFieldsAreLeftOutButRecordsArraysAndMapsTravel) {
  Composite empty_map;
  empty_map.EmptyM = Map<std::string, std::string>::Empty();
  Composite nil_map;
  std::string with_map = Canonical(empty_map);
  std::string without = Canonical(nil_map);
  // The empty map adds its field delta and a count of zero.
  EXPECT_EQ(with_map.size(), without.size() + 2);

  Scalars neg_zero;
  neg_zero.F64 = -0.0;
  EXPECT_EQ(Canonical(neg_zero), Canonical(Scalars{})) << "Go compares floats with 0, not bits";
}

TEST(Encoder, RefusesWhatGoRefuses) {
  RegisterRPCNames();
  struct Case {
    std::function<base::Error(Encoder&, std::string&)> encode;
    const char* message;
  } cases[] = {
      {[](Encoder& e, std::string& out) { return e.Encode(Ptr<Inner>(), out); },
       "gob: cannot encode nil pointer of type *main.Inner"},
      {[](Encoder& e, std::string& out) {
         return e.Encode(Slice<Ptr<Inner>>{Ptr<Inner>::Make(), Ptr<Inner>()}, out);
       },
       "gob: encodeArray: nil element"},
      {[](Encoder& e, std::string& out) {
         return e.Encode(Map<std::string, Ptr<Inner>>{{"k", Ptr<Inner>()}}, out);
       },
       "gob: encodeMap: nil element"},
      {[](Encoder& e, std::string& out) { return e.Encode(Dynamic(), out); },
       "gob: cannot encode nil value"},
      {[](Encoder& e, std::string& out) { return e.Encode(Hidden{}, out); },
       "gob: type main.Hidden has no exported fields"},
      {[](Encoder& e, std::string& out) {
         return e.Encode(wireRequest{1, Dynamic::Of(Unregistered{})}, out);
       },
       "gob: type not registered for interface: main.Unregistered"},
      {[](Encoder& e, std::string& out) {
         return e.Encode(wireRequest{1, Dynamic::Of(Ptr<DefRequest>())}, out);
       },
       "gob: cannot encode nil pointer of type *models.DefRequest inside interface"},
  };
  for (auto& c : cases) {
    Encoder enc;
    std::string out = "kept";
    auto err = c.encode(enc, out);
    ASSERT_TRUE(err) << c.message;
    EXPECT_EQ(err.Message(), c.message);
    EXPECT_EQ(out, "kept") << "a failed Encode must append nothing";
  }
}

TEST(Encoder, TopLevelInterfaceSendsWhatItHolds) {
  EXPECT_EQ(Canonical(Dynamic::Of(Inner{"n", 1})), Canonical(Inner{"n", 1}));
}

// A failed value must not leave the stream believing the peer knows types
// whose definitions were thrown away with it.
TEST(Encoder, FailedValueForgetsItsDefinitions) {
  RegisterRPCNames();
  Encoder enc;
  std::string stream;
  ASSERT_TRUE(enc.Encode(wireRequest{1, Dynamic::Of(Unregistered{})}, stream));
  ASSERT_TRUE(stream.empty());
  ASSERT_FALSE(enc.Encode(wireRequest{2, Dynamic::Of(std::string("ok"))}, stream));

  Decoder dec;
  dec.Feed(stream);
  wireRequest got;
  ASSERT_FALSE(dec.Decode(got));
  EXPECT_EQ(got.ID, 2u);
  ASSERT_NE(got.Request.As<std::string>(), nullptr);
  EXPECT_EQ(*got.Request.As<std::string>(), "ok");
}

}  // namespace
}  // namespace norq::encoding::gob
