/*
 * Exercises Decoder through its public calls, comparing decoded values, exact error texts and byte
 * counts. Well-formed streams come from Canonical or Encoder, while broken ones are assembled with
 * Msg, DefMsg and Id, often after a type definition cut from the front of an encoded stream. The
 * case tables hold functions that pick the local type, since each pairing of sent and received
 * type needs its own. Later tests cut streams short or feed them in pieces, to see what stays
 * buffered and how the limits count.
 */
#include "encoding/gob/decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "encoding/gob/encoder.h"
#include "encoding/gob/errors.h"
#include "encoding/gob/primitives.h"
#include "encoding/gob/testing_records_test.h"
#include "encoding/gob/wire_type.h"

namespace norq::encoding::gob {
namespace {

using namespace testing;  // NOLINT: the test records

// Declares a record with the single field X. The record's name goes on the wire, which is why the
// expected errors speak of XI64.X or XStr.X.
#define NORQ_X_RECORD(Name, Type) \
  struct Name {                   \
    Type X{};                     \
  };                              \
  NORQ_RECORD(Name, "main", (X, ""))

NORQ_X_RECORD(XI64, int64_t);
NORQ_X_RECORD(XI8, int8_t);
NORQ_X_RECORD(XInt, GoInt);
NORQ_X_RECORD(XU64, uint64_t);
NORQ_X_RECORD(XU16, uint16_t);
NORQ_X_RECORD(XF64, double);
NORQ_X_RECORD(XF32, float);
NORQ_X_RECORD(XStr, std::string);
NORQ_X_RECORD(XStrs, Slice<std::string>);
NORQ_X_RECORD(XInts, Slice<int64_t>);

// Sent by the binding test and read back as Backward, which has the fields in another order, a
// narrower B and one field more.
struct Forward {
  std::string A;
  int64_t B = 0;
  Slice<std::string> C;
};
NORQ_RECORD(Forward, "main", (A, ""), (B, ""), (C, ""));

struct Backward {
  Slice<std::string> C;
  double Extra = 0;
  int32_t B = 0;
  std::string A;
};
NORQ_RECORD(Backward, "main", (C, ""), (Extra, ""), (B, ""), (A, ""));

// Gives a complete stream of its own: the type definitions v needs, if any, and then the value.
template <class T>
std::string Enc(const T& v) {
  return Canonical(v);
}

// A message: the byte count, then the bytes.
std::string Msg(const std::string& body) {
  std::string out;
  AppendBytes(out, body);
  return out;
}

std::string DefMsg(TypeId id, const WireType& wire) {
  std::string body;
  // The sign of the leading id tells the two kinds of message apart: negative for a definition,
  // positive for a value.
  AppendInt(body, -id);
  AppendWireType(body, wire);
  return Msg(body);
}

// The start of a hand-made value message; field deltas or a zero delta come next.
std::string Id(TypeId id) {
  std::string out;
  AppendInt(out, id);
  return out;
}

// Two records on one stream, so two type definitions.
std::string TwoRecords() {
  // One encoder for both, so the second record gets a fresh id instead of reusing the first one's.
  Encoder enc;
  std::string out;
  EXPECT_FALSE(enc.Encode(Inner{}, out));
  EXPECT_FALSE(enc.Encode(Forward{}, out));
  return out;
}

// Decodes only the first value, with a new decoder that has the whole stream at once.
template <class T>
base::Error DecodeAll(const std::string& bytes, T& into, DecoderOptions opts = {}) {
  Decoder dec(opts);
  dec.Feed(bytes);
  return dec.Decode(into);
}

TEST(Decoder, BindsFieldsByNameInAnyOrder) {
  Forward f{"a", 7, {"x", "y"}};
  Backward b;
  // Forward has no Extra, so this value has to survive the decode.
  b.Extra = 2.5;
  ASSERT_FALSE(DecodeAll(Enc(f), b));
  EXPECT_EQ(b.A, "a");
  EXPECT_EQ(b.B, 7);
  EXPECT_EQ(b.C, (Slice<std::string>{"x", "y"}));
  EXPECT_EQ(b.Extra, 2.5) << "fields absent from the stream keep their value, as in Go";
}

// Go's compatible kinds: any integer kind takes a received int, any unsigned
// kind a received uint, any float kind a float; values must fit.
TEST(Decoder, AcceptsCompatibleNumericKinds) {
  struct Case {
    std::string bytes;
    std::function<base::Error(Decoder&)> decode;
    const char* message;  // "" when the value must decode
  } cases[] = {
      {Enc(XI64{-5}),
       [](Decoder& d) {
         // Sent as int64 and read into eight bits, which is fine because the value fits.
         XI8 v;
         auto err = d.Decode(v);
         EXPECT_EQ(v.X, -5);
         return err;
       },
       ""},
      {Enc(XI64{std::numeric_limits<int64_t>::min()}),
       [](Decoder& d) {
         XInt v;
         auto err = d.Decode(v);
         EXPECT_EQ(v.X, std::numeric_limits<GoInt>::min());
         return err;
       },
       ""},
      {Enc(XU64{65535}),
       [](Decoder& d) {
         // The largest uint16_t; the case with 65536 below is one past it.
         XU16 v;
         auto err = d.Decode(v);
         EXPECT_EQ(v.X, 65535);
         return err;
       },
       ""},
      {Enc(XF64{std::numeric_limits<double>::infinity()}),
       [](Decoder& d) {
         // Infinity is beyond FLT_MAX too, but only finite values are held to that bound.
         XF32 v;
         auto err = d.Decode(v);
         EXPECT_TRUE(std::isinf(v.X));
         return err;
       },
       ""},
      {Enc(XI64{300}),
       [](Decoder& d) {
         // 300 is above 127, the most an int8_t holds.
         XI8 v;
         return d.Decode(v);
       },
       "value for \"X\" out of range"},
      {Enc(XU64{65536}),
       [](Decoder& d) {
         XU16 v;
         return d.Decode(v);
       },
       "value for \"X\" out of range"},
      {Enc(XF64{1e300}),
       [](Decoder& d) {
         XF32 v;
         return d.Decode(v);
       },
       "value for \"X\" out of range"},
      {Enc(XI64{1}),
       [](Decoder& d) {
         // The value 1 would fit, but signed and unsigned integers are different types on the
         // wire, so the plan is refused before any value is read.
         XU64 v;
         return d.Decode(v);
       },
       "gob: wrong type (uint64) for received field XI64.X"},
      {Enc(XStr{"s"}),
       [](Decoder& d) {
         XI64 v;
         return d.Decode(v);
       },
       "gob: wrong type (int64) for received field XStr.X"},
      {Enc(XStrs{{"s"}}),
       [](Decoder& d) {
         // The outer types are both slices; the check fails one level down, on string against
         // int64.
         XInts v;
         return d.Decode(v);
       },
       "gob: wrong type ([]int64) for received field XStrs.X"},
      {Enc(std::string("s")),
       [](Decoder& d) {
         // With no record around it the mismatch is found in DecodeTop, so the text names types
         // and no field.
         int64_t v;
         return d.Decode(v);
       },
       "gob: decoding into local type int64, received remote type string"},
      {Enc(int64_t{1}),
       [](Decoder& d) {
         Inner v;
         return d.Decode(v);
       },
       "gob: type mismatch in decoder: want struct type main.Inner; got non-struct"},
      {Enc(Inner{"n", 1}),
       [](Decoder& d) {
         // Both sides are records with fields, but no name is common to them.
         Narrow v;
         return d.Decode(v);
       },
       "gob: type mismatch: no fields matched compiling decoder for Narrow"},
      {Enc(std::string("s")),
       [](Decoder& d) {
         Dynamic v;
         return d.Decode(v);
       },
       "gob: local interface type interface {} can only be decoded from remote interface type; "
       "received concrete type string"},
  };
  for (auto& c : cases) {
    Decoder dec;
    dec.Feed(c.bytes);
    auto err = c.decode(dec);
    if (*c.message == '\0') {
      EXPECT_FALSE(err) << err.Message();
    } else {
      ASSERT_TRUE(err) << c.message;
      EXPECT_EQ(err.Message(), c.message);
    }
  }
}

// Broken and hostile streams: each gets a clear error, never a crash, an
// endless loop or an allocation the input does not pay for.
TEST(Decoder, RejectsHostileInput) {
  RegisterRPCNames();
  std::string inner = Enc(Inner{"n", 1});
  // The first byte is the definition's byte count, which takes one byte as long as it is below
  // 128; adding one keeps that byte as well. What remains is the definition alone, ready for a
  // hand-made value to follow.
  std::string inner_def = inner.substr(0, static_cast<uint8_t>(inner[0]) + 1);
  std::string request_def = Enc(wireRequest{});
  request_def.resize(static_cast<uint8_t>(request_def[0]) + 1);
  std::string strings_def = Enc(Slice<std::string>{});
  strings_def.resize(static_cast<uint8_t>(strings_def[0]) + 1);
  // The encoder gives this id to the first type it defines, so hand-made values use it to refer to
  // the definitions cut out above.
  const TypeId first = kFirstAssignedId;

  // Record D has one field, Z, whose type id 99 is never defined.
  WireType dangling{WireType::Form::kStruct, "D", first, 0, 0, 0, {{"Z", 99}}};
  Node deep;
  Node* at = &deep;
  // 300 links go well past the default depth limit of 200.
  for (int i = 0; i < 300; ++i) {
    at->Next = Ptr<Node>::Make();
    at = at->Next.get();
  }
  struct Case {
    const char* what;
    std::string bytes;
    std::function<base::Error(Decoder&)> decode;
    const char* message;
  };
  // For cases that fail while the message header or a definition is read, before the local type
  // matters.
  auto scalars = [](Decoder& d) {
    Scalars v;
    return d.Decode(v);
  };
  auto request = [](Decoder& d) {
    wireRequest v;
    return d.Decode(v);
  };
  auto strings = [](Decoder& d) {
    Slice<std::string> v;
    return d.Decode(v);
  };
  // How to read the bytes: a first byte below 80 hex is the number itself, and a higher one is the
  // negated count of the bytes that follow. So fc7fffffff is 2147483647 in four bytes, fe05dc is
  // 1500 in two, and f7 announces nine, more than 64 bits can hold. Signed numbers keep the sign
  // in the lowest bit, so 09 is -5, the definition of a reserved id. In 00640161, 00 is the
  // singleton delta and 64 a count of 100, with two bytes left.
  Case cases[] = {
      {"oversized message", "\x11" + std::string(17, 'x'), scalars,
       "gob: invalid message length 17: exceeds the limit of 16 bytes"},
      {"oversized count, bytes not sent", Unhex("fc7fffffff"), scalars,
       "gob: invalid message length 2147483647: exceeds the limit of 16 bytes"},
      {"count of nine bytes", Unhex("f7"), scalars, "gob: encoded unsigned integer out of range"},
      {"definition of a reserved id", Unhex("0109"), scalars, "gob: duplicate type received"},
      {"definition repeated", inner_def + inner_def, scalars, "gob: duplicate type received"},
      {"bytes after a definition", Msg(inner_def.substr(1) + "x"),
       [](Decoder& d) {
         // The definition's own bytes with an x added, under a count that includes the x.
         Inner v;
         return d.Decode(v);
       },
       "gob: extra data in buffer"},
      {"non-zero singleton delta", Unhex("03040105"),
       [](Decoder& d) {
         // 03 is the byte count, 04 the id of int and 01 the delta, which has to be 0 for a value
         // that is not a record.
         int64_t v;
         return d.Decode(v);
       },
       "gob: decode: corrupted data: non-zero delta for singleton"},
      {"field number out of range", inner_def + Msg(Id(first) + "\x05"),
       [](Decoder& d) {
         // A delta of 5 from the starting point -1 means field 4, which Inner does not have.
         Inner v;
         return d.Decode(v);
       },
       "gob: bad data: field numbers out of bounds"},
      {"string longer than the message",
       inner_def + Msg(Id(first) + "\x01\x0a"
                                   "a"),
       [](Decoder& d) {
         // Delta 1 selects the first field; its string claims ten bytes and one follows.
         Inner v;
         return d.Decode(v);
       },
       "gob: invalid string length 10: exceeds input size 1"},
      {"value cut short", inner_def + Msg(Id(first) + "\x02"),
       [](Decoder& d) {
         // Delta 2 selects the second field, but the message ends there. Its byte count was met,
         // so more input could not help and the error is not ErrNeedMore.
         Inner v;
         return d.Decode(v);
       },
       "unexpected EOF"},
      {"element count beyond the message", strings_def + Msg(Id(first) + Unhex("00640161")),
       strings, "gob: invalid element count 100: exceeds input size 2"},
      {"field of an undefined type", DefMsg(first, dangling) + Msg(Id(first) + Unhex("0100")),
       [](Decoder& d) {
         // Narrow has no field Z, so this reaches the check made for fields that are to be
         // skipped.
         Narrow v;
         return d.Decode(v);
       },
       "gob: bad data: undefined type id 99"},
      {"unregistered name", request_def + Msg(Id(first) + "\x01\x01\x01\x0b*nope.Thing"), request,
       "gob: name not registered for interface: \"*nope.Thing\""},
      {"name with control bytes", request_def + Msg(Id(first) + "\x02\x02\n\""), request,
       "gob: name not registered for interface: \"\\x0a\\\"\""},
      {"name too long", request_def + Msg(Id(first) + "\x02\xfe\x05\xdc" + std::string(1500, 'n')),
       request, "gob: name too long (1500 bytes): \"nnnnnnnnnnnnnnnnnnnn\"..."},
      {"nesting too deep", Enc(deep),
       [](Decoder& d) {
         Node v;
         return d.Decode(v);
       },
       "gob: invalid nesting depth"},
      {"nesting too deep, skipped", Enc(deep), [](Decoder& d) { return d.Skip(); },
       "gob: invalid nesting depth"},
  };
  // Run with the small limits set in few below; the cases above keep the default element and type
  // limits.
  Case limited[] = {
      {"too many elements", Enc(Slice<std::string>{"a", "b", "c"}), strings,
       "gob: value holds more than 2 elements"},
      {"too many elements together", Enc(Slice<Slice<std::string>>{{"a"}, {}}),
       [](Decoder& d) {
         // The outer slice uses up both elements, so the single string in the first inner slice is
         // one too many.
         Slice<Slice<std::string>> v;
         return d.Decode(v);
       },
       "gob: value holds more than 2 elements"},
      {"too many definitions", TwoRecords(),
       [](Decoder& d) {
         Inner a;
         // The first record must decode; only the definitions for the second one pass the limit.
         if (auto err = d.Decode(a)) return err;
         Forward b;
         return d.Decode(b);
       },
       "gob: stream defines more than 2 types"},
  };
  for (auto& c : cases) {
    DecoderOptions opts;
    // The limit is chosen by the case's name, so a case renamed to start with "oversized" runs
    // under 16 bytes too. The first such case has 17 bytes, one more than allowed.
    if (std::string_view(c.what).starts_with("oversized")) opts.max_message_size = 16;
    Decoder dec(opts);
    dec.Feed(c.bytes);
    auto err = c.decode(dec);
    ASSERT_TRUE(err) << c.what;
    EXPECT_EQ(err.Message(), c.message) << c.what;
  }
  DecoderOptions few;
  few.max_elements = 2;
  // Inner needs one definition, and Forward one for itself and one for its []string field, which
  // makes three.
  few.max_types = 2;
  for (auto& c : limited) {
    Decoder dec(few);
    dec.Feed(c.bytes);
    auto err = c.decode(dec);
    ASSERT_TRUE(err) << c.what;
    EXPECT_EQ(err.Message(), c.message) << c.what;
  }
}

// Definitions of long-named records, each about 1 KiB as held, then a
// value.
std::string DefinitionsThenValue(int definitions) {
  std::string stream;
  // Ids from 1000 up keep clear of the one Enc gives Inner; a clash would fail as a duplicate
  // type.
  for (TypeId id = 1000; id < 1000 + definitions; ++id) {
    WireType wire;
    wire.name = std::string(1000, 'n');
    wire.id = id;
    wire.fields = {{"Name", kTString}};
    stream += DefMsg(id, wire);
  }
  return stream + Enc(Inner{"after", 1});
}

// A stream keeps every type it defines, so what they take is bounded: a
// peer's flood of long-named definitions fails once they pass the bound,
// though it stays far below the count of types a stream may define, and
// the same stream decodes under a higher bound.
TEST(Decoder, BoundsTheBytesOfTheStreamsTypeDefinitions) {
  // 100 definitions of about 1 KiB come to some 100,000 bytes, past the default of 65536, while
  // the count is far below the default of 10000 types.
  const std::string flood = DefinitionsThenValue(100);
  Inner v;
  auto err = DecodeAll(flood, v);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "gob: type definitions of the stream take more than 65536 bytes");

  DecoderOptions roomy;
  // 1 MiB is about ten times what the flood takes.
  roomy.max_type_bytes = size_t{1} << 20;
  ASSERT_FALSE(DecodeAll(flood, v, roomy));
  EXPECT_EQ(v.Name, "after");
}

// A value that arrives in pieces has its definitions read again at every
// try; those of a try that was given up count no more.
TEST(Decoder, DefinitionsOfAGivenUpTryLeaveTheBoundAlone) {
  // 50 definitions take about 50 KiB, under the 64 KiB bound once but over it if any earlier try
  // still counted.
  const std::string stream = DefinitionsThenValue(50);
  Decoder dec;
  Inner v;
  // Starts as ErrNeedMore so that the loop below is entered.
  base::Error err = ErrNeedMore();
  // Pieces of 64 bytes make some 800 tries, each reading again from the first definition. substr
  // shortens the last piece by itself.
  for (size_t at = 0; at < stream.size() && base::Is(err, ErrNeedMore()); at += 64) {
    dec.Feed(std::string_view(stream).substr(at, 64));
    err = dec.Decode(v);
  }
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(v.Name, "after");
}

// A message beyond the limit, even one whose count alone has come, is
// refused without consuming anything, so a reader that raises the limit
// (a peer it trusts more now) decodes the same value; the estimate of
// what a value holds counts its bytes and its elements.
TEST(Decoder, MessageBeyondTheLimitIsKeptForALargerOne) {
  // Each empty string takes one byte, so the value message has over 100 bytes against a limit of
  // 16, yet its count is below 128 and fits one byte.
  const std::string bytes = Enc(Slice<std::string>(std::vector<std::string>(100, "")));
  // The definition of []string, then the value, whose count takes a byte.
  const size_t value_at = 1 + static_cast<uint8_t>(bytes[0]);
  // The first cut ends right after the value's count, so the refusal has to come from the count
  // alone; the second has the whole value in.
  for (size_t cut : {value_at + 1, bytes.size()}) {
    Decoder dec;
    dec.SetLimits(16, 16);
    dec.Feed(std::string_view(bytes).substr(0, cut));
    Slice<std::string> v;
    base::Error err = dec.Decode(v);
    ASSERT_TRUE(base::Is(err, ErrMessageTooLarge())) << cut << ": " << err.Message();
    EXPECT_EQ(err.Message().rfind("gob: invalid message length ", 0), 0u) << err.Message();
    // The definition ahead of the value was read in the same try, and it has to be put back too.
    EXPECT_EQ(dec.Buffered(), cut);
    dec.SetLimits(kDefaultMaxMessageSize, kDefaultMaxElements);
    // For the second cut this feeds nothing, so the decode works from the bytes that were kept.
    dec.Feed(std::string_view(bytes).substr(cut));
    ASSERT_FALSE(dec.Decode(v)) << cut;
    EXPECT_EQ(v.size(), 100u);
    // The byte part is the whole stream, as the definition was consumed together with the value;
    // the elements add 100 times 32, or 3200.
    EXPECT_EQ(dec.LastValueSize(), bytes.size() + 100 * Decoder::kElementCost);
  }
}

TEST(Decoder, TellsACleanEndFromACutValue) {
  Decoder dec;
  Inner v;
  auto err = dec.Decode(v);
  EXPECT_TRUE(base::Is(err, ErrNeedMore()));
  EXPECT_EQ(dec.Buffered(), 0u) << "nothing buffered: the stream ended between values";

  std::string bytes = Enc(Inner{"n", 1});
  // One byte short. The definition is complete, but it stays buffered with the rest, since a try
  // is undone as a whole.
  dec.Feed(std::string_view(bytes).substr(0, bytes.size() - 1));
  err = dec.Decode(v);
  EXPECT_TRUE(base::Is(err, ErrNeedMore()));
  EXPECT_EQ(dec.Buffered(), bytes.size() - 1) << "a partial value consumes nothing";
  dec.Feed(std::string_view(bytes).substr(bytes.size() - 1));
  // The same decoder carries on from the bytes it kept, without being fed them again.
  ASSERT_FALSE(dec.Decode(v));
  EXPECT_EQ(v.Name, "n");
}

// A reader sizes its next read by what the cut message still lacks.
TEST(Decoder, SaysHowManyBytesTheCutMessageLacks) {
  // Two messages: the definition of Inner, then the value with its long
  // name; the count of the second takes three bytes.
  const std::string bytes = Enc(Inner{std::string(1000, 'n'), 1});
  // Where the value's message starts: after the definition and its one-byte count.
  const size_t value_at = 1 + static_cast<uint8_t>(bytes[0]);
  struct Case {
    size_t cut;
    size_t wanted;
  } cases[] = {
      {0, 1},                                       // not even a count
      {1, value_at - 1},                            // the definition's body
      {value_at, 1},                                // the value's count has not come
      {value_at + 2, 1},                            // nor all of it
      {value_at + 3, bytes.size() - value_at - 3},  // the value's body
      {bytes.size() - 1, 1},
  };
  // Each cut gets a new decoder, so Wanted depends on that cut alone.
  for (const Case& c : cases) {
    Decoder dec;
    dec.Feed(std::string_view(bytes).substr(0, c.cut));
    Inner v;
    EXPECT_TRUE(base::Is(dec.Decode(v), ErrNeedMore())) << c.cut;
    EXPECT_EQ(dec.Wanted(), c.wanted) << "cut at " << c.cut;
  }
}

TEST(Decoder, SkipsValuesOfEveryKind) {
  RegisterRPCNames();
  std::string bytes;
  Encoder enc;
  Composite c;
  // Three kinds of interface content: a pointer to a record, a slice and a plain integer. Each is
  // skipped by the type id that comes with it.
  c.Anys = {Dynamic::Of(Ptr<DefRequest>::Make()), Dynamic::Of(Slice<std::string>{"a"}),
            Dynamic::Of(GoInt{5})};
  // A time is sent as opaque bytes, so skipping it takes yet another path.
  c.T = base::Time::FromInternal(1, 2, 0, base::Time::Zone::kUTC, "UTC");
  auto err = enc.Encode(c, bytes);
  ASSERT_FALSE(err) << err.Message();
  ASSERT_FALSE(enc.Encode(int64_t{3}, bytes));
  ASSERT_FALSE(enc.Encode(Slice<Inner>{Inner{"x", 1}}, bytes));
  ASSERT_FALSE(enc.Encode(Inner{"last", 9}, bytes));
  Decoder dec;
  dec.Feed(bytes);
  // Passes the Composite, the int64 and the slice of Inner.
  for (int i = 0; i < 3; ++i) ASSERT_FALSE(dec.Skip()) << i;
  Inner last;
  // Inner was already defined for a value that was skipped, and the encoder does not define it
  // again. This decode therefore works only if skipping keeps the definitions it meets.
  ASSERT_FALSE(dec.Decode(last));
  EXPECT_EQ(last.Name, "last");
  EXPECT_EQ(dec.Buffered(), 0u);
}

}  // namespace
}  // namespace norq::encoding::gob
