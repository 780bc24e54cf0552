/*
 * Feeds Unmarshal documents built with libbson, and some byte strings altered or assembled by
 * hand, then checks the filled values or the error. BuildStoredAPI writes a document that matches
 * StoredAPI, and kOID and kCreatedMs serve both the builder and the expectations. The tables hold
 * one builder function or byte string per row, and their loops use a fresh destination for each
 * row so that rows cannot affect one another. Where Marshal takes part, its output is compared
 * byte for byte, so a lost type or changed order shows up.
 */
#include "encoding/bson/unmarshal.h"

#include <gtest/gtest.h>

#include "base/time.h"
#include "encoding/bson/marshal.h"
#include "encoding/bson/primitive.h"
#include "encoding/bson/testing_doc_builder_test.h"
#include "encoding/bson/validate.h"
#include "encoding/json/raw_message.h"
#include "reflect/dynamic.h"

namespace norq::encoding::bson {
namespace {

using reflect::Bytes;
using reflect::Dynamic;
using reflect::GoInt;
using reflect::Map;
using reflect::Ptr;
using reflect::Slice;
using testing::Doc;
using testing::ToJSON;

// Stands in StoredAPI twice, by value and behind a Ptr, to cover a nested record and a pointer
// that stays nil.
struct Auth {
  std::string Header;
  bool UseParam = false;
};
NORQ_RECORD(Auth, "models", (Header, R"(bson:"header")"), (UseParam, R"(bson:"use_param")"));

// Inlined by value, so its keys sit at the top level of the document beside those of the outer
// record.
struct Common {
  std::string APIID;
  std::string OrgID;
};
NORQ_RECORD(Common, "models", (APIID, R"(bson:"api_id")"), (OrgID, R"(bson:"org_id")"));

// Inlined through a pointer: nothing in the document names the record itself, yet the key "rate"
// must bring it into being.
struct Limits {
  GoInt Rate = 0;
};
NORQ_RECORD(Limits, "models", (Rate, R"(bson:"rate")"));

// Shaped as a control plane stores an API record: identifier, inlined
// common fields, nested settings and free-form configuration.
struct StoredAPI {
  ObjectID ID{};
  // The type is written with its namespace because the member has the same name and hides it
  // inside the struct.
  bson::Common Common;
  Ptr<bson::Limits> Limits;
  std::string Name;
  bool Active = false;
  GoInt ListenPort = 0;
  double Per = 0;
  base::Time Created;
  // The four lists tell apart a filled array, an empty array, a null and a key that is absent;
  // only the first two may come out non-nil.
  Slice<std::string> Tags;
  Slice<std::string> EmptyTags;
  Slice<std::string> NullTags;
  Slice<std::string> MissingTags;
  Map<std::string, std::string> Meta;
  Dynamic Config;
  bson::Auth Auth;
  // No key in the built document mentions it, so it must remain nil.
  Ptr<bson::Auth> NoAuth;
  json::RawMessage Raw;
  // The inline map, which collects the keys that match no field.
  Map<std::string, Dynamic> Extra;
};
NORQ_RECORD(StoredAPI, "models", (ID, R"(bson:"_id,omitempty")"),
            (Common, R"(bson:",inline")", Embedded), (Limits, R"(bson:",inline")"),
            (Name, R"(bson:"name")"), (Active, R"(bson:"active")"),
            (ListenPort, R"(bson:"listen_port")"), (Per, R"(bson:"per")"),
            (Created, R"(bson:"created")"), (Tags, R"(bson:"tags")"),
            (EmptyTags, R"(bson:"empty_tags")"), (NullTags, R"(bson:"null_tags")"),
            (MissingTags, R"(bson:"missing_tags")"), (Meta, R"(bson:"meta")"),
            (Config, R"(bson:"config")"), (Auth, R"(bson:"auth")"), (NoAuth, R"(bson:"no_auth")"),
            (Raw, R"(bson:"raw")"), (Extra, R"(bson:",inline")"));

const char kOID[] = "5f1a2b3c4d5e6f7081920a1b";
// 1709289045 seconds is 2024-03-01 10:30:45 UTC. The extra 123 milliseconds make a loss of
// precision visible, and the text row of the time test names the same instant.
constexpr int64_t kCreatedMs = int64_t(1709289045) * 1000 + 123;

void BuildStoredAPI(bson_t* d) {
  bson_oid_t oid;
  bson_oid_init_from_string(&oid, kOID);
  // One handle per nesting level below d. A handle is reused for the next sibling, but only after
  // its container has been ended, and a parent must not be appended to while its child is open.
  bson_t child, grand, great;
  BSON_APPEND_OID(d, "_id", &oid);
  BSON_APPEND_UTF8(d, "api_id", "a1");
  BSON_APPEND_UTF8(d, "org_id", "o1");
  // Goes into a GoInt behind the inlined pointer; "per" below crosses types too, from int64 to
  // double.
  BSON_APPEND_INT64(d, "rate", 100);
  BSON_APPEND_UTF8(d, "Name", "Petstore");  // matched by its lower-cased form
  BSON_APPEND_BOOL(d, "active", true);
  BSON_APPEND_INT32(d, "listen_port", 8080);
  BSON_APPEND_INT64(d, "per", 60);
  BSON_APPEND_DATE_TIME(d, "created", kCreatedMs);
  BSON_APPEND_ARRAY_BEGIN(d, "tags", &child);
  // libbson does not number array elements by itself here, so the keys "0" and "1" are spelled
  // out.
  BSON_APPEND_UTF8(&child, "0", "edge");
  BSON_APPEND_UTF8(&child, "1", "eu");
  bson_append_array_end(d, &child);
  BSON_APPEND_ARRAY_BEGIN(d, "empty_tags", &child);
  bson_append_array_end(d, &child);
  BSON_APPEND_NULL(d, "null_tags");
  BSON_APPEND_DOCUMENT_BEGIN(d, "meta", &child);
  BSON_APPEND_UTF8(&child, "team", "core");
  bson_append_document_end(d, &child);
  // Holds one value of each common type, with an array and a document nested inside, for the
  // generic tree to sort out by element type alone.
  BSON_APPEND_DOCUMENT_BEGIN(d, "config", &child);
  BSON_APPEND_OID(&child, "oid", &oid);
  BSON_APPEND_DATE_TIME(&child, "when", kCreatedMs);
  BSON_APPEND_BINARY(&child, "bin", BSON_SUBTYPE_BINARY, reinterpret_cast<const uint8_t*>("ab"), 2);
  BSON_APPEND_INT32(&child, "n32", 32);
  BSON_APPEND_INT64(&child, "n64", 64);
  BSON_APPEND_BOOL(&child, "flag", true);
  BSON_APPEND_NULL(&child, "nothing");
  BSON_APPEND_DOUBLE(&child, "ratio", 0.5);
  BSON_APPEND_ARRAY_BEGIN(&child, "list", &grand);
  BSON_APPEND_UTF8(&grand, "0", "x");
  BSON_APPEND_DOCUMENT_BEGIN(&grand, "1", &great);
  BSON_APPEND_UTF8(&great, "deep", "y");
  bson_append_document_end(&grand, &great);
  bson_append_array_end(&child, &grand);
  bson_append_document_end(d, &child);
  BSON_APPEND_DOCUMENT_BEGIN(d, "auth", &child);
  BSON_APPEND_UTF8(&child, "header", "Authorization");
  BSON_APPEND_BOOL(&child, "use_param", true);
  bson_append_document_end(d, &child);
  // The length 7 counts the characters of {"a":1} without the literal's terminator.
  BSON_APPEND_BINARY(d, "raw", BSON_SUBTYPE_BINARY, reinterpret_cast<const uint8_t*>("{\"a\":1}"),
                     7);
  BSON_APPEND_UTF8(d, "unknown_key", "kept");
}

TEST(UnmarshalTest, StoredRecordAsAControlPlaneWritesIt) {
  Doc doc;
  BuildStoredAPI(doc.get());
  StoredAPI api;
  api.MissingTags = {"stale"};  // a key the document lacks reads as empty
  // Present in the document, unlike MissingTags, so this old value must be replaced rather than
  // cleared.
  api.Auth.Header = "stale";
  base::Error err = Unmarshal(doc.Bytes(), &api);
  ASSERT_FALSE(err) << err.Message();

  EXPECT_EQ(api.ID.Hex(), kOID);
  EXPECT_EQ(api.Common.APIID, "a1");
  EXPECT_EQ(api.Common.OrgID, "o1");
  // Non-nil only because the decoder allocated it on the way to "rate"; checked first since the
  // next line dereferences it.
  ASSERT_FALSE(api.Limits.IsNil());
  EXPECT_EQ(api.Limits->Rate, 100);
  EXPECT_EQ(api.Name, "Petstore");
  EXPECT_TRUE(api.Active);
  EXPECT_EQ(api.ListenPort, 8080);
  EXPECT_EQ(api.Per, 60.0);
  EXPECT_EQ(api.Created.UnixMilli(), kCreatedMs);
  EXPECT_EQ(api.Created.ZoneKind(), base::Time::Zone::kLocal);
  EXPECT_EQ(api.Tags, (Slice<std::string>{"edge", "eu"}));
  // Empty and nil are different results: an empty array gives a list that exists, while null and
  // an absent key give nil.
  EXPECT_FALSE(api.EmptyTags.IsNil());
  EXPECT_TRUE(api.EmptyTags.empty());
  EXPECT_TRUE(api.NullTags.IsNil());
  EXPECT_TRUE(api.MissingTags.IsNil());
  EXPECT_EQ(api.Meta.Items().at("team"), "core");
  EXPECT_EQ(api.Auth.Header, "Authorization");
  EXPECT_TRUE(api.Auth.UseParam);
  EXPECT_TRUE(api.NoAuth.IsNil());
  EXPECT_EQ(api.Raw.str(), R"({"a":1})");
  // Exactly one entry shows that the keys with a field, "Name" in its other case included, did not
  // spill into the inline map.
  ASSERT_EQ(api.Extra.size(), 1u);
  EXPECT_EQ(*api.Extra.Items().at("unknown_key").As<std::string>(), "kept");

  // The free-form field holds the generic tree the compatible registry
  // produces.
  const auto* config = api.Config.As<Dynamic::Object>();
  ASSERT_NE(config, nullptr);
  const auto& c = config->Items();
  EXPECT_EQ(c.at("oid").As<ObjectID>()->Hex(), kOID);
  EXPECT_EQ(c.at("when").As<base::Time>()->UnixMilli(), kCreatedMs);
  EXPECT_EQ(c.at("bin").As<Bytes>()->str(), "ab");
  // An int32 arrives as GoInt but an int64 stays int64_t, so the two lines ask for different types
  // on purpose.
  EXPECT_EQ(*c.at("n32").As<GoInt>(), 32);
  EXPECT_EQ(*c.at("n64").As<int64_t>(), 64);
  EXPECT_EQ(*c.at("flag").As<bool>(), true);
  EXPECT_TRUE(c.at("nothing").IsNil());
  EXPECT_EQ(*c.at("ratio").As<double>(), 0.5);
  const auto* list = c.at("list").As<Dynamic::List>();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ(*(*list)[0].As<std::string>(), "x");
  EXPECT_EQ(*(*list)[1].As<Dynamic::Object>()->Items().at("deep").As<std::string>(), "y");

  // Written back and read again, the record encodes to the same bytes.
  std::string first, second;
  // Two encodings are compared with each other and not with the source, which spells "Name"
  // differently from the field's tag and stores "per" as an integer.
  ASSERT_FALSE(Marshal(api, &first));
  StoredAPI again;
  ASSERT_FALSE(Unmarshal(first, &again));
  ASSERT_FALSE(Marshal(again, &second));
  // Compared as JSON first, because a difference there is far easier to read than one in the raw
  // bytes.
  EXPECT_EQ(ToJSON(first), ToJSON(second));
  EXPECT_EQ(first, second);
}

// Fields of differing width and signedness give each range check its own target. Only T has the
// truncate option, so a fraction may lose its decimals there and must fail in I.
struct Numbers {
  GoInt I = 0;
  int8_t I8 = 0;
  uint16_t U16 = 0;
  uint64_t U64 = 0;
  int64_t T = 0;
  float F32 = 0;
  double F64 = 0;
  bool B = false;
};
NORQ_RECORD(Numbers, "models", (I, R"(bson:"i")"), (I8, R"(bson:"i8")"), (U16, R"(bson:"u16")"),
            (U64, R"(bson:"u64")"), (T, R"(bson:"t,truncate")"), (F32, R"(bson:"f32")"),
            (F64, R"(bson:"f64")"), (B, R"(bson:"b")"));

TEST(UnmarshalTest, NumbersAcceptEveryNumericTypeWithinRange) {
  struct Case {
    std::string name;
    // The rows use lambdas without captures, which convert to plain function pointers.
    void (*build)(bson_t*);
    // Null in the rows that expect an error, where it is not called.
    bool (*check)(const Numbers&);  // when err is empty
    std::string err;
  };
  // The values sit on either side of a rule: int8 ends at 127, so 100 fits and 300 does not; 3 is
  // exact as a float32 and 0.1 is not. INT64_MAX is the largest number an int64 element can bring
  // to a uint64.
  Case cases[] = {
      {"int32 into int", [](bson_t* b) { BSON_APPEND_INT32(b, "i", -5); },
       [](const Numbers& n) { return n.I == -5; }, ""},
      {"int64 into int8", [](bson_t* b) { BSON_APPEND_INT64(b, "i8", 100); },
       [](const Numbers& n) { return n.I8 == 100; }, ""},
      {"whole double into int", [](bson_t* b) { BSON_APPEND_DOUBLE(b, "i", 7.0); },
       [](const Numbers& n) { return n.I == 7; }, ""},
      {"bool into int", [](bson_t* b) { BSON_APPEND_BOOL(b, "i", true); },
       [](const Numbers& n) { return n.I == 1; }, ""},
      {"null into int", [](bson_t* b) { BSON_APPEND_NULL(b, "i"); },
       [](const Numbers& n) { return n.I == 0; }, ""},
      {"large int64 into uint64", [](bson_t* b) { BSON_APPEND_INT64(b, "u64", INT64_MAX); },
       [](const Numbers& n) { return n.U64 == uint64_t(INT64_MAX); }, ""},
      {"fraction with truncate", [](bson_t* b) { BSON_APPEND_DOUBLE(b, "t", 5.9); },
       [](const Numbers& n) { return n.T == 5; }, ""},
      {"int32 into float32", [](bson_t* b) { BSON_APPEND_INT32(b, "f32", 3); },
       [](const Numbers& n) { return n.F32 == 3.0f; }, ""},
      {"int64 into float64", [](bson_t* b) { BSON_APPEND_INT64(b, "f64", 1 << 20); },
       [](const Numbers& n) { return n.F64 == double(1 << 20); }, ""},
      {"int32 into bool", [](bson_t* b) { BSON_APPEND_INT32(b, "b", 2); },
       [](const Numbers& n) { return n.B; }, ""},
      {"fraction into int", [](bson_t* b) { BSON_APPEND_DOUBLE(b, "i", 5.5); }, nullptr,
       "error decoding key i: float64 can only be truncated to an integer type when truncation "
       "is enabled"},
      {"huge double into int", [](bson_t* b) { BSON_APPEND_DOUBLE(b, "i", 1e30); }, nullptr,
       "error decoding key i: 1e+30 overflows int64"},
      {"int8 overflow", [](bson_t* b) { BSON_APPEND_INT32(b, "i8", 300); }, nullptr,
       "error decoding key i8: 300 overflows int8"},
      {"negative into uint16", [](bson_t* b) { BSON_APPEND_INT32(b, "u16", -1); }, nullptr,
       "error decoding key u16: -1 overflows uint16"},
      {"string into int", [](bson_t* b) { BSON_APPEND_UTF8(b, "i", "5"); }, nullptr,
       "error decoding key i: cannot decode string into an integer type"},
      {"inexact float32", [](bson_t* b) { BSON_APPEND_DOUBLE(b, "f32", 0.1); }, nullptr,
       "error decoding key f32: float64 can only be truncated to an integer type when "
       "truncation is enabled"},
      {"string into bool", [](bson_t* b) { BSON_APPEND_UTF8(b, "b", "true"); }, nullptr,
       "error decoding key b: cannot decode string into a boolean"},
      {"document into float",
       [](bson_t* b) {
         bson_t c;
         BSON_APPEND_DOCUMENT_BEGIN(b, "f64", &c);
         bson_append_document_end(b, &c);
       },
       nullptr,
       "error decoding key f64: cannot decode embedded document into a float32 or float64 type"},
  };
  for (const Case& c : cases) {
    Doc doc;
    c.build(doc.get());
    Numbers n;
    // Makes the null row meaningful: it expects 0, which a field left alone would not show.
    n.I = 99;
    base::Error err = Unmarshal(doc.Bytes(), &n);
    // An empty err marks a row that must succeed, and only then is check called.
    if (c.err.empty()) {
      ASSERT_FALSE(err) << c.name << ": " << err.Message();
      EXPECT_TRUE(c.check(n)) << c.name;
    } else {
      ASSERT_TRUE(err) << c.name;
      EXPECT_EQ(err.Message(), c.err) << c.name;
    }
  }
}

// The expected texts are compared in full, so both the dotted path and the wording of source and
// destination types are fixed here.
TEST(UnmarshalTest, MismatchesNameTheKeyPathAndTheTypes) {
  struct Case {
    std::string name;
    void (*build)(bson_t*);
    std::string err;
  };
  Case cases[] = {
      {"nested field",
       [](bson_t* b) {
         bson_t c;
         BSON_APPEND_DOCUMENT_BEGIN(b, "auth", &c);
         BSON_APPEND_INT32(&c, "header", 5);
         bson_append_document_end(b, &c);
       },
       "error decoding key auth.header: cannot decode 32-bit integer into a string type"},
      {"array element",
       [](bson_t* b) {
         bson_t c;
         BSON_APPEND_ARRAY_BEGIN(b, "tags", &c);
         BSON_APPEND_UTF8(&c, "0", "ok");
         // The wrong type is in the second element, so the path "tags.1" proves that indexes count
         // from 0 and that the first element was accepted.
         BSON_APPEND_BOOL(&c, "1", true);
         bson_append_array_end(b, &c);
       },
       "error decoding key tags.1: cannot decode boolean into a string type"},
      {"record from text", [](bson_t* b) { BSON_APPEND_UTF8(b, "auth", "x"); },
       "error decoding key auth: cannot decode string into a models.Auth"},
      {"list from document",
       [](bson_t* b) {
         bson_t c;
         // Left empty, as the element type alone has to cause the refusal; the map row does the
         // same with an empty array.
         BSON_APPEND_DOCUMENT_BEGIN(b, "tags", &c);
         bson_append_document_end(b, &c);
       },
       "error decoding key tags: cannot decode embedded document into a slice"},
      {"map from list",
       [](bson_t* b) {
         bson_t c;
         BSON_APPEND_ARRAY_BEGIN(b, "meta", &c);
         bson_append_array_end(b, &c);
       },
       "error decoding key meta: cannot decode array into a map[string]string"},
      {"time from bool", [](bson_t* b) { BSON_APPEND_BOOL(b, "created", true); },
       "error decoding key created: cannot decode boolean into a time.Time"},
      {"binary subtype into bytes",
       [](bson_t* b) {
         // One byte is enough although a UUID has sixteen: the subtype, number 4, is refused
         // whatever the data.
         BSON_APPEND_BINARY(b, "raw", BSON_SUBTYPE_UUID, reinterpret_cast<const uint8_t*>("x"), 1);
       },
       "error decoding key raw: only binary values with subtype 0x00 or 0x02 can be decoded into "
       "[]byte, but got subtype 4"},
      {"identifier from text", [](bson_t* b) { BSON_APPEND_UTF8(b, "_id", "x"); },
       "error decoding key _id: cannot decode string into a primitive.ObjectID"},
      {"map entry",
       [](bson_t* b) {
         bson_t c;
         BSON_APPEND_DOCUMENT_BEGIN(b, "meta", &c);
         // A whole number, yet still refused, since strings do not take numbers.
         BSON_APPEND_DOUBLE(&c, "k", 1);
         bson_append_document_end(b, &c);
       },
       "error decoding key meta.k: cannot decode double into a string type"},
  };
  for (const Case& c : cases) {
    Doc doc;
    c.build(doc.get());
    StoredAPI api;
    base::Error err = Unmarshal(doc.Bytes(), &api);
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(err.Message(), c.err) << c.name;
  }
  // The top of a document must fit the destination too.
  GoInt n = 0;
  // The failure happens at the document itself, with no key passed on the way, so the message has
  // no "error decoding key" part.
  Doc empty;
  base::Error err = Unmarshal(empty.Bytes(), &n);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "cannot decode embedded document into an integer type");
}

TEST(UnmarshalTest, TimesReadInTheLocalZone) {
  struct Case {
    std::string name;
    void (*build)(bson_t*);
    // Not looked at when zero is set, and neither is local.
    int64_t unix_ms;
    bool zero;
    bool local;  // else the offset of the text, +02:00
  };
  // The value -1500 lies before the epoch and is no whole second, so it tests the split into
  // seconds and nanoseconds with a negative remainder. In the text row, 12:30:45.123 at +02:00 is
  // 10:30:45.123 UTC, which is kCreatedMs.
  Case cases[] = {
      {"datetime", [](bson_t* b) { BSON_APPEND_DATE_TIME(b, "created", -1500); }, -1500, false,
       true},
      {"int64 milliseconds", [](bson_t* b) { BSON_APPEND_INT64(b, "created", 2500); }, 2500, false,
       true},
      {"text", [](bson_t* b) { BSON_APPEND_UTF8(b, "created", "2024-03-01T12:30:45.123+02:00"); },
       kCreatedMs, false, false},
      {"null", [](bson_t* b) { BSON_APPEND_NULL(b, "created"); }, 0, true, false},
  };
  for (const Case& c : cases) {
    Doc doc;
    c.build(doc.get());
    StoredAPI api;
    // A time other than the zero one, so the null row shows that the decoder really overwrites it.
    api.Created = base::Time::UnixMilli(1);
    base::Error err = Unmarshal(doc.Bytes(), &api);
    ASSERT_FALSE(err) << c.name << ": " << err.Message();
    if (c.zero) {
      EXPECT_TRUE(api.Created.IsZero()) << c.name;
      continue;
    }
    EXPECT_EQ(api.Created.UnixMilli(), c.unix_ms) << c.name;
    if (c.local) {
      EXPECT_EQ(api.Created.ZoneKind(), base::Time::Zone::kLocal) << c.name;
    } else {
      // Two hours in seconds: text keeps its written offset instead of moving to the local zone.
      EXPECT_EQ(api.Created.Offset(), 7200) << c.name;
    }
  }
}

TEST(UnmarshalTest, MalformedDocumentsChangeNothing) {
  Doc doc;
  bson_t child;
  BSON_APPEND_UTF8(doc.get(), "name", "new");
  BSON_APPEND_DOCUMENT_BEGIN(doc.get(), "auth", &child);
  BSON_APPEND_UTF8(&child, "header", "h");
  bson_append_document_end(doc.get(), &child);
  // 44 bytes in total: the sub-document takes 19 of them from offset 24 to 42, and the outer
  // terminator is at 43. The rows below use size() - 1 and size() - 2 to hit those two
  // terminators.
  const std::string good = doc.Bytes();
  // Offsets: 0 length, 4 type, 5 "name\0", 10 string length, 14 "new\0",
  // 18 type, 19 "auth\0", 24 sub-document.
  auto with = [&](size_t at, char c) {
    // Changes one byte in a copy, so good stays intact for the other rows and the final check.
    // Lengths are little-endian, so writing 0x7f at 10 or 24 turns 4 or 19 into 127, well past the
    // end.
    std::string s = good;
    s[at] = c;
    return s;
  };
  struct Case {
    std::string name;
    // The short input gives its size explicitly, because it contains NUL bytes that would end a
    // plain literal.
    std::string data;
  } cases[] = {
      {"empty", ""},
      {"too short", std::string("\x05\x00\x00", 3)},
      {"truncated", good.substr(0, good.size() - 1)},
      {"trailing bytes", good + "x"},
      {"no terminator", with(good.size() - 1, 'x')},
      {"unknown element type", with(18, '\x55')},
      {"string past the end", with(10, '\x7f')},
      {"string without its NUL", with(17, 'x')},
      {"sub-document length", with(24, '\x7f')},
      {"sub-document terminator", with(good.size() - 2, 'x')},
  };
  for (const Case& c : cases) {
    StoredAPI api;
    api.Name = "keep";
    base::Error err = Unmarshal(c.data, &api);
    ASSERT_TRUE(err) << c.name;
    // A search anchored at position 0 tests for the prefix. The type mismatches in the tests above
    // do not start this way.
    EXPECT_EQ(err.Message().rfind("bson: ", 0), 0u) << c.name << ": " << err.Message();
    // A document that fails on structure must be refused before the record is cleared.
    EXPECT_EQ(api.Name, "keep") << c.name;
  }
  // Control run: the same bytes without a change must decode, so the failures above come from the
  // altered byte or length.
  StoredAPI api;
  ASSERT_FALSE(Unmarshal(good, &api));
  EXPECT_EQ(api.Name, "new");
}

// Documents nested far deeper than any stack: {"a": {"a": ... {}}}.
std::string DeepDocument(size_t depth) {
  std::string out;
  // A level costs 8 bytes: four for its length, one for the type, two for "a" with its NUL and one
  // for the terminator. The innermost empty document takes 5, so depth 1 gives 13 and depth 50
  // gives 405.
  uint32_t len = 5 + uint32_t(depth) * 8;
  for (size_t i = 0; i < depth; ++i, len -= 8) {
    for (int b = 0; b < 4; ++b) out.push_back(char(len >> (8 * b)));
    // The literal is split because "\x03a" would be read as a single hexadecimal escape, and the
    // length 3 keeps the NUL inside the string.
    out += std::string(
        "\x03"
        "a\0",
        3);
  }
  out += std::string("\x05\x00\x00\x00\x00", 5);
  // The closing bytes of the outer levels, one per level, all gathered at the end.
  out += std::string(depth, '\0');
  return out;
}

TEST(UnmarshalTest, DeepNestingIsAnErrorNotACrash) {
  // Modest nesting has to work and come back as identical bytes, so the limit cannot be met by
  // refusing nested documents in general.
  std::string shallow = DeepDocument(50);
  Dynamic tree;
  ASSERT_FALSE(Unmarshal(shallow, &tree));
  std::string back;
  ASSERT_FALSE(Marshal(tree, &back));
  EXPECT_EQ(back, shallow);

  Dynamic deep;
  // About 1.6 million bytes with correct lengths throughout, so depth is the only thing there is
  // to object to.
  base::Error err = Unmarshal(DeepDocument(200000), &deep);
  EXPECT_TRUE(err == ErrExceededMaxDepth) << err.Message();

  // Builds the same depth in memory from the inside out, since Unmarshal will not deliver such a
  // tree; this exercises the limit on the encoding side.
  Dynamic nested = Dynamic::Of(Dynamic::Object{});
  for (int i = 0; i < 200000; ++i) nested = Dynamic::Of(Dynamic::Object{{"a", nested}});
  err = Marshal(nested, &back);
  EXPECT_TRUE(err == ErrExceededMaxDepth) << err.Message();
}

TEST(UnmarshalTest, DocumentStoreTypesSurviveARoundTripThroughATree) {
  Doc doc;
  bson_oid_t oid;
  bson_oid_init_from_string(&oid, kOID);
  bson_decimal128_t dec;
  // The trailing zero belongs to the stored decimal, so the text must come back as "1.50" and not
  // as "1.5".
  bson_decimal128_from_string("1.50", &dec);
  // The prefixes put the keys in alphabetical order. The bytes are compared at the end, so the
  // order in which the tree is written back matters.
  BSON_APPEND_BINARY(doc.get(), "a_uuid", BSON_SUBTYPE_UUID,
                     reinterpret_cast<const uint8_t*>("0123456789abcdef"), 16);
  BSON_APPEND_DBPOINTER(doc.get(), "b_ptr", "coll", &oid);
  BSON_APPEND_DECIMAL128(doc.get(), "c_dec", &dec);
  BSON_APPEND_CODE(doc.get(), "d_js", "x()");
  BSON_APPEND_MAXKEY(doc.get(), "e_max");
  BSON_APPEND_MINKEY(doc.get(), "f_min");
  BSON_APPEND_REGEX(doc.get(), "g_re", "^a.*", "i");
  BSON_APPEND_SYMBOL(doc.get(), "h_sym", "s");
  // Seconds and ordinal differ, so swapping the two halves would be noticed.
  BSON_APPEND_TIMESTAMP(doc.get(), "i_ts", 100, 7);
  BSON_APPEND_UNDEFINED(doc.get(), "j_undef");
  BSON_APPEND_BINARY(doc.get(), "k_old", BSON_SUBTYPE_BINARY_DEPRECATED,
                     reinterpret_cast<const uint8_t*>("xy"), 2);

  Dynamic tree;
  base::Error err = Unmarshal(doc.Bytes(), &tree);
  ASSERT_FALSE(err) << err.Message();
  const auto& m = tree.As<Dynamic::Object>()->Items();
  EXPECT_EQ(m.at("a_uuid").As<Binary>()->Subtype, BSON_SUBTYPE_UUID);
  EXPECT_EQ(m.at("b_ptr").As<DBPointer>()->DB, "coll");
  EXPECT_EQ(m.at("c_dec").As<Decimal128>()->String(), "1.50");
  EXPECT_EQ(*m.at("d_js").As<JavaScript>(), "x()");
  // A marker has no contents; finding the right type is the whole check.
  EXPECT_NE(m.at("e_max").As<MaxKey>(), nullptr);
  EXPECT_EQ(m.at("g_re").As<Regex>()->Pattern, "^a.*");
  EXPECT_EQ(*m.at("h_sym").As<Symbol>(), "s");
  EXPECT_EQ(m.at("i_ts").As<Timestamp>()->T, 100u);
  EXPECT_EQ(m.at("i_ts").As<Timestamp>()->I, 7u);
  EXPECT_NE(m.at("j_undef").As<Undefined>(), nullptr);
  // Generic binary reads as plain bytes, the old subtype's inner length
  // dropped; it is written back in the generic subtype.
  EXPECT_EQ(m.at("k_old").As<Bytes>()->str(), "xy");

  std::string back;
  ASSERT_FALSE(Marshal(tree, &back));
  // The expected document is the source copied element by element, with "k_old" alone rebuilt in
  // the generic subtype.
  Doc want;
  bson_iter_t it;
  ASSERT_TRUE(bson_iter_init(&it, doc.get()));
  while (bson_iter_next(&it)) {
    if (std::string_view(bson_iter_key(&it)) == "k_old") {
      BSON_APPEND_BINARY(want.get(), "k_old", BSON_SUBTYPE_BINARY,
                         reinterpret_cast<const uint8_t*>("xy"), 2);
    } else {
      // With a null key the element is copied under the key the iterator already has.
      bson_append_iter(want.get(), nullptr, 0, &it);
    }
  }
  EXPECT_EQ(ToJSON(back), ToJSON(want.Bytes()));
  EXPECT_EQ(back, want.Bytes());
}

}  // namespace
}  // namespace norq::encoding::bson
