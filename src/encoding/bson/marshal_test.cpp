/*
 * Each test builds the document it expects by hand with libbson's append macros in a Doc and
 * compares it with the bytes Marshal produces. The structs are plain C++ types that NORQ_RECORD
 * describes, with field tags, to the encoder. Encode expects success and returns the bytes, which
 * EXPECT_DOC then checks, so element order and integer width matter as much as the values. Inputs
 * that must fail call Marshal directly, and their exact error message is compared.
 */
#include "encoding/bson/marshal.h"

#include <gtest/gtest.h>

#include "base/time.h"
#include "encoding/bson/primitive.h"
#include "encoding/bson/testing_doc_builder_test.h"
#include "encoding/json/raw_message.h"
#include "reflect/dynamic.h"

namespace norq::encoding::bson {
namespace {

using reflect::Bytes;
using reflect::Dynamic;
using reflect::GoInt;
using reflect::GoUint;
using reflect::Map;
using reflect::Ptr;
using reflect::Slice;
using testing::Doc;
using testing::ToJSON;

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros work only in functions returning
// void. After a failure the caller still goes on to compare, with whatever out holds.
template <class T>
std::string Encode(const T& v) {
  std::string out;
  base::Error err = Marshal(v, &out);
  EXPECT_FALSE(err) << err.Message();
  return out;
}

// The JSON comparison comes first to give a readable diff, and the byte comparison then settles
// equality. Both arguments are expanded twice, so an Encode call passed as got runs twice and must
// have no side effects. The macro is two statements and needs braces under an if.
#define EXPECT_DOC(got, want)                                     \
  EXPECT_EQ(ToJSON(got), ToJSON(want.Bytes())) << "bytes differ"; \
  EXPECT_EQ(got, want.Bytes())

struct Inner {
  std::string Name;
  GoInt Count = 0;
};
NORQ_RECORD(Inner, "models", (Name, R"(bson:"name")"), (Count, ""));

// One field for each naming rule. JSONOnly shows that a json tag gives no BSON key (the result is
// "jsononly"), and Bare that a tag without key:"value" syntax is taken whole as the key.
struct Keys {
  std::string Tagged;
  std::string Plain;
  std::string JSONOnly;
  std::string Skipped;
  std::string Bare;
  // Has no skip tag, yet the test expects no element for it. The lower-case first letter is what
  // sets it apart from Plain, as with an unexported Go field.
  std::string hidden;
  std::string Options;
};
NORQ_RECORD(Keys, "models", (Tagged, R"(json:"t" bson:"tagged_key")"), (Plain, ""),
            (JSONOnly, R"(json:"json_only")"), (Skipped, R"(bson:"-")"), (Bare, "bare_key"),
            (hidden, ""), (Options, R"(bson:",omitempty")"));

TEST(MarshalTest, KeysFollowTagsElseLowerCasedNames) {
  // Skipped and hidden hold values, so their absence from the expected document comes from the
  // naming rules. Options is absent only because it is empty.
  Keys k{"t", "p", "j", "s", "b", "h", ""};
  Doc want;
  BSON_APPEND_UTF8(want.get(), "tagged_key", "t");
  BSON_APPEND_UTF8(want.get(), "plain", "p");
  BSON_APPEND_UTF8(want.get(), "jsononly", "j");
  BSON_APPEND_UTF8(want.get(), "bare_key", "b");
  EXPECT_DOC(Encode(k), want);
}

struct Ints {
  int8_t I8 = -8;
  int16_t I16 = -16;
  int32_t I32 = -32;
  GoInt ISmall = 7;
  // 2^40 does not fit in 32 bits, so this GoInt must come out as int64 while ISmall, of the same
  // type, comes out as int32.
  GoInt IBig = int64_t(1) << 40;
  int64_t I64 = 64;
  // Same type and value as I64. The minsize option alone turns the expected element from int64
  // into int32.
  int64_t I64Min = 64;
  uint8_t U8 = 8;
  uint16_t U16 = 16;
  uint32_t U32Small = 32;
  // Fits in uint32 but is above the int32 maximum of 2147483647, so it has to widen to int64
  // instead of wrapping to a negative number.
  uint32_t U32Big = 3000000000u;
  GoUint USmall = 9;
  uint64_t U64 = 1;
  float F32 = 1.5f;
  double F64 = 2.25;
  // Expected as a plain int64 holding 5, without the narrowing that a small GoInt gets.
  base::Duration D = base::Duration(5);
};
NORQ_RECORD(Ints, "models", (I8, ""), (I16, ""), (I32, ""), (ISmall, ""), (IBig, ""), (I64, ""),
            (I64Min, R"(bson:"i64min,minsize")"), (U8, ""), (U16, ""), (U32Small, ""), (U32Big, ""),
            (USmall, ""), (U64, ""), (F32, ""), (F64, ""), (D, ""));

TEST(MarshalTest, IntegerWidthsAsTheDriversWriteThem) {
  Doc want;
  BSON_APPEND_INT32(want.get(), "i8", -8);
  BSON_APPEND_INT32(want.get(), "i16", -16);
  BSON_APPEND_INT32(want.get(), "i32", -32);
  BSON_APPEND_INT32(want.get(), "ismall", 7);
  BSON_APPEND_INT64(want.get(), "ibig", int64_t(1) << 40);
  BSON_APPEND_INT64(want.get(), "i64", 64);
  BSON_APPEND_INT32(want.get(), "i64min", 64);
  BSON_APPEND_INT32(want.get(), "u8", 8);
  BSON_APPEND_INT32(want.get(), "u16", 16);
  BSON_APPEND_INT32(want.get(), "u32small", 32);
  BSON_APPEND_INT64(want.get(), "u32big", 3000000000);
  BSON_APPEND_INT32(want.get(), "usmall", 9);
  BSON_APPEND_INT64(want.get(), "u64", 1);
  BSON_APPEND_DOUBLE(want.get(), "f32", 1.5);
  BSON_APPEND_DOUBLE(want.get(), "f64", 2.25);
  BSON_APPEND_INT64(want.get(), "d", 5);
  EXPECT_DOC(Encode(Ints{}), want);

  // BSON's 64-bit integer is signed, so a uint64 above 9223372036854775807 must be refused, not
  // wrapped. Starting out as "stale" proves that the error path clears it.
  Ints huge;
  huge.U64 = UINT64_MAX;
  std::string out = "stale";
  base::Error err = Marshal(huge, &out);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "18446744073709551615 overflows int64");
  EXPECT_EQ(out, "");
}

// Pairs a nil with an empty value of each collection kind, to show that both encode alike. The
// three Omit fields must vanish whether nil or empty.
struct Empties {
  Slice<std::string> NilSlice;
  Slice<std::string> EmptySlice{};
  Map<std::string, int64_t> NilMap;
  Map<std::string, int64_t> EmptyMap;
  Bytes NilBytes;
  Bytes EmptyBytes{std::string()};
  Ptr<Inner> NilPtr;
  Dynamic NilDyn;
  Slice<std::string> OmitNil;
  Slice<std::string> OmitEmpty;
  Map<std::string, int64_t> OmitMap;
};
NORQ_RECORD(Empties, "models", (NilSlice, ""), (EmptySlice, ""), (NilMap, ""), (EmptyMap, ""),
            (NilBytes, ""), (EmptyBytes, ""), (NilPtr, ""), (NilDyn, ""),
            (OmitNil, R"(bson:",omitempty")"), (OmitEmpty, R"(bson:",omitempty")"),
            (OmitMap, R"(bson:",omitempty")"));

TEST(MarshalTest, NilAndEmptyCollections) {
  Empties e;
  e.EmptySlice.MakeEmpty();
  e.EmptyMap.MakeEmpty();
  e.OmitEmpty.MakeEmpty();
  Doc want;
  bson_t child;
  // Nil lists, maps and []byte are written empty, as the legacy client
  // (and the official client's registry compatible with it) writes them.
  for (const char* key : {"nilslice", "emptyslice"}) {
    // libbson requires a child to be closed before its parent takes another element, so each begin
    // is matched by its end before the next key. That also lets one child variable be reused.
    BSON_APPEND_ARRAY_BEGIN(want.get(), key, &child);
    bson_append_array_end(want.get(), &child);
  }
  for (const char* key : {"nilmap", "emptymap"}) {
    BSON_APPEND_DOCUMENT_BEGIN(want.get(), key, &child);
    bson_append_document_end(want.get(), &child);
  }
  BSON_APPEND_BINARY(want.get(), "nilbytes", BSON_SUBTYPE_BINARY, nullptr, 0);
  BSON_APPEND_BINARY(want.get(), "emptybytes", BSON_SUBTYPE_BINARY, nullptr, 0);
  BSON_APPEND_NULL(want.get(), "nilptr");
  BSON_APPEND_NULL(want.get(), "nildyn");
  EXPECT_DOC(Encode(e), want);
}

// Every field carries omitempty, and only Set and ZeroPtr are expected to survive.
struct Omit {
  Inner Zero;
  Inner Set;
  base::Time When;
  Ptr<base::Time> WhenPtr;
  Ptr<Inner> NilPtr;
  Ptr<Inner> ZeroPtr;
  bool B = false;
  double F = 0;
  std::string S;
  Dynamic Dyn;
  // Empty because its length is zero, whereas NoID has a fixed non-zero length and is dropped only
  // because ObjectID::IsZero reports true.
  std::array<int32_t, 0> None{};
  ObjectID NoID{};
};
NORQ_RECORD(Omit, "models", (Zero, R"(bson:",omitempty")"), (Set, R"(bson:",omitempty")"),
            (When, R"(bson:",omitempty")"), (WhenPtr, R"(bson:",omitempty")"),
            (NilPtr, R"(bson:",omitempty")"), (ZeroPtr, R"(bson:",omitempty")"),
            (B, R"(bson:",omitempty")"), (F, R"(bson:",omitempty")"), (S, R"(bson:",omitempty")"),
            (Dyn, R"(bson:",omitempty")"), (None, R"(bson:",omitempty")"),
            (NoID, R"(bson:",omitempty")"));

TEST(MarshalTest, OmitEmptyRecordsTimesAndPointers) {
  Omit o;
  o.Set.Name = "x";
  // Both pointers are non-nil and point to default values, yet only WhenPtr is dropped: a time can
  // report itself zero, while Inner has no such method.
  o.WhenPtr = Ptr<base::Time>::Make();
  o.ZeroPtr = Ptr<Inner>::Make();
  Doc want;
  bson_t child;
  BSON_APPEND_DOCUMENT_BEGIN(want.get(), "set", &child);
  BSON_APPEND_UTF8(&child, "name", "x");
  // One non-empty field keeps the whole record, and count is then written even though it is 0,
  // because omitempty on Set does not reach down to Inner's own fields.
  BSON_APPEND_INT32(&child, "count", 0);
  bson_append_document_end(want.get(), &child);
  // A pointer is empty only when nil, unless its target says it is zero.
  BSON_APPEND_DOCUMENT_BEGIN(want.get(), "zeroptr", &child);
  BSON_APPEND_UTF8(&child, "name", "");
  BSON_APPEND_INT32(&child, "count", 0);
  bson_append_document_end(want.get(), &child);
  EXPECT_DOC(Encode(o), want);
}

struct Base {
  std::string ID;
  std::string OrgID;
};
NORQ_RECORD(Base, "models", (ID, R"(bson:"id")"), (OrgID, R"(bson:"org_id")"));

struct Extra {
  GoInt Level = 0;
};
NORQ_RECORD(Extra, "models", (Level, ""));

struct Stored {
  // The type is qualified because the member has the same name, and inside the struct an
  // unqualified Base would change meaning once the member is declared.
  bson::Base Base;
  Ptr<Extra> More;
  std::string Name;
  Map<std::string, Dynamic> Rest;
};
NORQ_RECORD(Stored, "models", (Base, R"(bson:",inline")", Embedded), (More, R"(bson:",inline")"),
            (Name, R"(bson:"name")"), (Rest, R"(bson:",inline")"));

struct Wrapped {
  bson::Inner Inner;
  GoInt N = 0;
};
NORQ_RECORD(Wrapped, "models", (Inner, "", Embedded), (N, ""));

// Other's tag repeats the "id" key that the inlined Base already brings in. The clash lies in the
// type itself, so even a default Dup fails to encode.
struct Dup {
  bson::Base Base;
  std::string Other;
};
NORQ_RECORD(Dup, "models", (Base, R"(bson:",inline")", Embedded), (Other, R"(bson:"id")"));

struct BadInline {
  std::string Text;
};
NORQ_RECORD(BadInline, "models", (Text, R"(bson:",inline")"));

TEST(MarshalTest, InlineRecordsPointersAndMaps) {
  Stored s;
  s.Base = {"a1", "o1"};
  s.Name = "api";
  // Given with zeta first on purpose: the expected document has alpha first, so inlined map keys
  // are sorted too.
  s.Rest = {{"zeta", Dynamic::Of(int32_t(1))}, {"alpha", Dynamic::Of(std::string("x"))}};
  Doc want;
  BSON_APPEND_UTF8(want.get(), "id", "a1");
  BSON_APPEND_UTF8(want.get(), "org_id", "o1");
  BSON_APPEND_UTF8(want.get(), "name", "api");
  BSON_APPEND_UTF8(want.get(), "alpha", "x");
  BSON_APPEND_INT32(want.get(), "zeta", 1);
  // A nil inlined pointer contributes no keys.
  EXPECT_DOC(Encode(s), want);

  // Inlined keys take the position of their field. More is declared between Base and Name, so
  // "level" must appear after "org_id" and before "name".
  s.More = Ptr<Extra>::Make(Extra{3});
  Doc with_more;
  BSON_APPEND_UTF8(with_more.get(), "id", "a1");
  BSON_APPEND_UTF8(with_more.get(), "org_id", "o1");
  BSON_APPEND_INT32(with_more.get(), "level", 3);
  BSON_APPEND_UTF8(with_more.get(), "name", "api");
  BSON_APPEND_UTF8(with_more.get(), "alpha", "x");
  BSON_APPEND_INT32(with_more.get(), "zeta", 1);
  EXPECT_DOC(Encode(s), with_more);

  // Without inline, an embedded record is a sub-document under its
  // lower-cased name.
  Doc wrapped;
  bson_t child;
  BSON_APPEND_DOCUMENT_BEGIN(wrapped.get(), "inner", &child);
  BSON_APPEND_UTF8(&child, "name", "n");
  BSON_APPEND_INT32(&child, "count", 2);
  bson_append_document_end(wrapped.get(), &child);
  BSON_APPEND_INT32(wrapped.get(), "n", 4);
  EXPECT_DOC(Encode(Wrapped{{"n", 2}, 4}), wrapped);
}

TEST(MarshalTest, LayoutErrors) {
  struct Case {
    std::string name;
    base::Error err;
    std::string want;
  };
  std::string out;
  Stored clash;
  // "name" is also the key of Stored::Name. Unlike Dup, the clash depends on the map's contents,
  // so the same type encodes well with other keys.
  clash.Rest = {{"name", Dynamic::Of(int32_t(1))}};
  // The Marshal calls run in order while the array is initialised, all sharing out, so only the
  // errors are kept for checking. The null-byte key needs its explicit length of 3, since a plain
  // literal would stop at "a". BSON keys end at a null byte, so such a key cannot be represented.
  Case cases[] = {
      {"map key clash", Marshal(clash, &out),
       "Key name of inlined map conflicts with a struct field name"},
      {"duplicated key", Marshal(Dup{}, &out), "struct models.Dup has duplicated key id"},
      {"inline text", Marshal(BadInline{}, &out),
       "(struct models.BadInline) inline fields must be a struct, a struct pointer, or a map"},
      {"not a document", Marshal(int64_t(1), &out), "bson: cannot marshal int64 as a document"},
      {"nil pointer", Marshal(Ptr<Inner>(), &out), "bson: cannot marshal a nil *models.Inner"},
      {"key with NUL", Marshal(Map<std::string, int32_t>{{std::string("a\0b", 3), 1}}, &out),
       "bson: key \"a\\x00b\" contains a null byte"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.err) << c.name;
    EXPECT_EQ(c.err.Message(), c.want) << c.name;
  }
}

struct Times {
  base::Time At;
  base::Time Zero;
};
NORQ_RECORD(Times, "models", (At, R"(bson:"at")"), (Zero, R"(bson:"zero")"));

TEST(MarshalTest, TimesAreUTCMillisecondsWhateverTheirZone) {
  base::Time at;
  // The fraction is chosen to tell truncation from rounding: 123.999999 ms would round to 124, but
  // 123 is expected.
  ASSERT_FALSE(base::ParseRFC3339("2024-03-01T12:30:45.123999999+02:00", &at));
  Doc want;
  // 10:30:45.123 UTC: the same instant, sub-millisecond digits dropped.
  BSON_APPEND_DATE_TIME(want.get(), "at", int64_t(1709289045) * 1000 + 123);
  // The zero time is the start of year 1, 62135596800 seconds before 1970, so it is written as a
  // negative datetime and not as null.
  BSON_APPEND_DATE_TIME(want.get(), "zero", -int64_t(62135596800) * 1000);
  EXPECT_DOC(Encode(Times{at, base::Time()}), want);
}

// As a map key this type is expected to appear as its String text, "high", and not as its number,
// 2.
enum class Level : int64_t { kLow = 1, kHigh = 2 };
std::string String(Level l) { return l == Level::kLow ? "low" : "high"; }
NORQ_NAMED(Level, "models", "Level");

struct Misc {
  Map<std::string, int32_t> Sorted;
  Map<int64_t, std::string> ByNumber;
  Map<Level, bool> ByLevel;
  json::RawMessage Raw;
  Slice<uint8_t> Octets;
  std::array<uint8_t, 2> Pair{{1, 2}};
  std::array<std::string, 2> Words{{"a", "b"}};
  Dynamic Any;
};
NORQ_RECORD(Misc, "models", (Sorted, ""), (ByNumber, ""), (ByLevel, ""), (Raw, ""), (Octets, ""),
            (Pair, ""), (Words, ""), (Any, ""));

TEST(MarshalTest, MapsBytesArraysAndDynamicValues) {
  Misc m;
  m.Sorted = {{"b", 2}, {"a", 1}, {"c", 3}};
  m.ByNumber = {{10, "ten"}, {-1, "minus"}};
  m.ByLevel = {{Level::kHigh, true}};
  m.Raw = json::RawMessage(std::string(R"({"a":1})"));
  m.Octets = {7, 8};
  // Keys are listed out of order, and the expected document has them as f, list, n, when. The nil
  // Dynamic in the list must keep its slot as a null.
  Dynamic::Object obj{
      {"n", Dynamic::Of(reflect::Number("12"))},
      {"f", Dynamic::Of(reflect::Number("1.5"))},
      {"list", Dynamic::Of(Dynamic::List{Dynamic::Of(std::string("x")), Dynamic()})},
      {"when", Dynamic::Of(base::Time::UnixMilli(5))}};
  m.Any = Dynamic::Of(obj);

  Doc want;
  bson_t child, grand;
  BSON_APPEND_DOCUMENT_BEGIN(want.get(), "sorted", &child);
  BSON_APPEND_INT32(&child, "a", 1);
  BSON_APPEND_INT32(&child, "b", 2);
  BSON_APPEND_INT32(&child, "c", 3);
  bson_append_document_end(want.get(), &child);
  BSON_APPEND_DOCUMENT_BEGIN(want.get(), "bynumber", &child);
  BSON_APPEND_UTF8(&child, "-1", "minus");
  BSON_APPEND_UTF8(&child, "10", "ten");
  bson_append_document_end(want.get(), &child);
  BSON_APPEND_DOCUMENT_BEGIN(want.get(), "bylevel", &child);
  BSON_APPEND_BOOL(&child, "high", true);
  bson_append_document_end(want.get(), &child);
  // Raw JSON is stored unparsed, as the 7 characters of its text.
  BSON_APPEND_BINARY(want.get(), "raw", BSON_SUBTYPE_BINARY,
                     reinterpret_cast<const uint8_t*>(R"({"a":1})"), 7);
  const uint8_t octets[] = {7, 8}, pair[] = {1, 2};
  // Byte slices and byte arrays both become binary, while the string array below becomes a BSON
  // array whose keys are the decimal indexes "0" and "1".
  BSON_APPEND_BINARY(want.get(), "octets", BSON_SUBTYPE_BINARY, octets, 2);
  BSON_APPEND_BINARY(want.get(), "pair", BSON_SUBTYPE_BINARY, pair, 2);
  BSON_APPEND_ARRAY_BEGIN(want.get(), "words", &child);
  BSON_APPEND_UTF8(&child, "0", "a");
  BSON_APPEND_UTF8(&child, "1", "b");
  bson_append_array_end(want.get(), &child);
  BSON_APPEND_DOCUMENT_BEGIN(want.get(), "any", &child);
  BSON_APPEND_DOUBLE(&child, "f", 1.5);
  // grand is nested in child, so it has to be closed before child can take "n".
  BSON_APPEND_ARRAY_BEGIN(&child, "list", &grand);
  BSON_APPEND_UTF8(&grand, "0", "x");
  BSON_APPEND_NULL(&grand, "1");
  bson_append_array_end(&child, &grand);
  // A Number written without a fraction becomes int64 even when it is as small as 12, while "1.5"
  // becomes a double.
  BSON_APPEND_INT64(&child, "n", 12);
  BSON_APPEND_DATE_TIME(&child, "when", 5);
  bson_append_document_end(want.get(), &child);
  EXPECT_DOC(Encode(m), want);
}

// The record's elements must follow "first" at the same level, with no sub-document around them
// and the existing element untouched.
TEST(MarshalTest, AppendDocumentAddsToAnOpenDocument) {
  Doc doc;
  BSON_APPEND_UTF8(doc.get(), "first", "yes");
  const Inner inner{"n", 1};
  ASSERT_FALSE(AppendDocument(doc.get(), reflect::TypeOf<Inner>(), &inner));
  Doc want;
  BSON_APPEND_UTF8(want.get(), "first", "yes");
  BSON_APPEND_UTF8(want.get(), "name", "n");
  BSON_APPEND_INT32(want.get(), "count", 1);
  EXPECT_EQ(doc.Bytes(), want.Bytes());
}

}  // namespace
}  // namespace norq::encoding::bson
