/*
 * Exercises identifiers through each of their forms: hexadecimal text, JSON, BSON and SQL values,
 * and then the layout of newly made ones. Most checks compare against one fixed sample whose bytes
 * run from 0 to 11, held both as raw bytes and as text. Tests of reading start from an identifier
 * of all 0xff bytes, so that a value left unchanged can be told from one that was emptied.
 * Expected BSON comes from libbson and the expected machine bytes from OpenSSL, independently of
 * the code under test.
 */
#include "persistent/model/object_id.h"

#include <bson/bson.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "encoding/bson/marshal.h"
#include "encoding/bson/unmarshal.h"
#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "velmar/utils/capabilities.h"

namespace norq::persistent::model {
namespace {

const std::string kHex = "000102030405060708090a0b";

ObjectID Sample() {
  // The length is given because the first byte is NUL, which would otherwise end the string at
  // once.
  return ObjectID(std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b", 12));
}

TEST(ObjectIDTest, HexValidAndTimestamp) {
  ObjectID id = Sample();
  EXPECT_TRUE(id.Valid());
  EXPECT_EQ(id.Hex(), kHex);
  EXPECT_EQ(id.String(), kHex);
  EXPECT_FALSE(ObjectID().Valid());
  EXPECT_EQ(ObjectID().Hex(), "");
  EXPECT_FALSE(ObjectID(std::string(11, 'a')).Valid());

  // 0x3c in the last of the four big-endian seconds bytes is 60; the other eight bytes do not
  // affect the time.
  ObjectID minute(std::string("\x00\x00\x00\x3c", 4) + std::string(8, '\0'));
  EXPECT_EQ(minute.Timestamp().Unix(), 60);
  EXPECT_EQ(minute.Timestamp().ZoneKind(), base::Time::Zone::kLocal);
  EXPECT_EQ(minute.Time(), minute.Timestamp());
  // The seconds are unsigned: a high first byte is after 2038, not before 1970.
  ObjectID late(std::string("\xff\xff\xff\xff", 4) + std::string(8, '\0'));
  EXPECT_EQ(late.Timestamp().Unix(), 4294967295);
}

TEST(ObjectIDTest, IsObjectIDHexAndObjectIDHex) {
  // The refused texts are empty, one digit short, one digit long, or of the right length with a
  // letter, a space or a NUL that is no digit. The NUL case passes its length so that the text is
  // not cut there.
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {kHex, true},
      {"000102030405060708090A0B", true},
      {"AbCdEf0123456789abcdef01", true},
      {"", false},
      {"000102030405060708090a0", false},
      {"000102030405060708090a0b0", false},
      {"000102030405060708090a0g", false},
      {"000102030405060708090a 0", false},
      {std::string("000102030405060708090a\0b", 24), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsObjectIDHex(c.text), c.ok) << c.text;
  EXPECT_EQ(ObjectIDHex(kHex), Sample());
  EXPECT_EQ(ObjectIDHex("000102030405060708090A0B"), Sample());
}

TEST(ObjectIDTest, UnmarshalJSONForms) {
  // Only texts of exactly 26 bytes, quotes included, reach the digit decoder, so only their errors
  // name an invalid byte. That byte is reported singly: of the pair c3 a9 only c3 is named, and it
  // is printed as its own character, c3 83 in UTF-8. Some literals are split after an \x escape
  // because the escape would otherwise swallow the hexadecimal digits that follow.
  struct Case {
    std::string json;
    std::string hex;  // the result when err is empty
    std::string err;
  } cases[] = {
      {R"("")", "", ""},
      {"null", "", ""},
      {R"("000102030405060708090a0b")", kHex, ""},
      {R"("000102030405060708090A0B")", kHex, ""},
      {R"({"$oid":"000102030405060708090a0b"})", kHex, ""},
      {R"({ "$oid" : "000102030405060708090A0B" })", kHex, ""},
      {R"({"$oid":""})", "", ""},
      {R"(ObjectId("000102030405060708090a0b"))", kHex, ""},
      {R"(ObjectId( "000102030405060708090a0b" ))", kHex, ""},
      {R"("0001020304050607080900")", "", R"(invalid ObjectId in JSON: "0001020304050607080900")"},
      {R"("zz0102030405060708090a0b")", "",
       R"(invalid ObjectId in JSON: "zz0102030405060708090a0b" (encoding/hex: invalid byte: U+007A 'z'))"},
      {"\"0\x01"
       "0102030405060708090a0b\"",
       "",
       "invalid ObjectId in JSON: \"0\x01"
       "0102030405060708090a0b\" (encoding/hex: invalid byte: U+0001)"},
      {"\"00\xc3\xa9"
       "02030405060708090a0b\"",
       "",
       "invalid ObjectId in JSON: \"00\xc3\xa9"
       "02030405060708090a0b\" (encoding/hex: invalid byte: U+00C3 '\xc3\x83')"},
      {"\"00\xad"
       "02030405060708090a0b0\"",
       "",
       "invalid ObjectId in JSON: \"00\xad"
       "02030405060708090a0b0\" (encoding/hex: invalid byte: U+00AD)"},
      {"{}", "", "invalid ObjectId in JSON: "},
      {"{bad", "", "invalid ObjectId in JSON: {bad"},
      {R"({"$oid":5})", "", "invalid ObjectId in JSON: 5"},
      {R"(ObjectId("00"))", "", R"(invalid ObjectId in JSON: "00")"},
      {"Oops", "", "invalid ObjectId in JSON: Oops"},
      {"12", "", "invalid ObjectId in JSON: 12"},
  };
  for (const Case& c : cases) {
    // Starting from a non-empty value proves that null, "" and failures really clear it.
    ObjectID id = ObjectIDHex("ffffffffffffffffffffffff");
    base::Error err = id.UnmarshalJSON(c.json);
    if (c.err.empty()) {
      EXPECT_FALSE(err) << c.json << ": " << err.Message();
      EXPECT_EQ(id.Hex(), c.hex) << c.json;
    } else {
      ASSERT_TRUE(err) << c.json;
      EXPECT_EQ(err.Message(), c.err);
      // A failed read still assigns: the identifier is left empty.
      EXPECT_EQ(id, ObjectID()) << c.json;
    }
  }
}

struct Holder {
  ObjectID Id;
  ObjectID Ref;
};
// Id is left out when empty while Ref is written regardless, so one record shows both behaviours.
NORQ_RECORD(Holder, "model", (Id, R"(json:"id,omitempty" bson:"_id,omitempty")"),
            (Ref, R"(json:"ref" bson:"ref")"));

TEST(ObjectIDTest, JSONInRecords) {
  std::string out;
  ASSERT_FALSE(Sample().MarshalJSON(&out));
  EXPECT_EQ(out, "\"" + kHex + "\"");
  ASSERT_FALSE(ObjectID().MarshalJSON(&out));
  EXPECT_EQ(out, R"("")");

  ASSERT_FALSE(encoding::json::Marshal(Holder{}, &out));
  // The empty Id disappears, while the empty Ref stays as an empty string.
  EXPECT_EQ(out, R"({"ref":""})");
  ASSERT_FALSE(encoding::json::Marshal(Holder{Sample(), Sample()}, &out));
  EXPECT_EQ(out, R"({"id":"000102030405060708090a0b","ref":"000102030405060708090a0b"})");

  Holder h;
  ASSERT_FALSE(
      encoding::json::Unmarshal(R"({"id":{"$oid":"000102030405060708090a0b"},"ref":null})", &h));
  EXPECT_EQ(h.Id, Sample());
  EXPECT_EQ(h.Ref, ObjectID());
}

TEST(ObjectIDTest, DocumentForm) {
  std::string doc;
  ASSERT_FALSE(encoding::bson::Marshal(Holder{Sample(), Sample()}, &doc));
  // libbson builds the same document by hand, so the comparison below covers every byte: field
  // order, element types and lengths.
  bson_t* want = bson_new();
  bson_oid_t oid;
  bson_oid_init_from_string(&oid, kHex.c_str());
  bson_append_oid(want, "_id", -1, &oid);
  bson_append_oid(want, "ref", -1, &oid);
  EXPECT_EQ(doc, std::string(reinterpret_cast<const char*>(bson_get_data(want)), want->len));

  Holder back;
  ASSERT_FALSE(encoding::bson::Unmarshal(doc, &back));
  EXPECT_EQ(back.Id, Sample());
  EXPECT_EQ(back.Ref, Sample());
  bson_destroy(want);

  // An empty identifier cannot be stored unless the field omits it.
  base::Error err = encoding::bson::Marshal(Holder{Sample(), ObjectID()}, &doc);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "the provided hex string is not a valid ObjectID");
  ASSERT_FALSE(encoding::bson::Marshal(Holder{ObjectID(), Sample()}, &doc));
  // 4 bytes of document length, 1 of element type, 4 for "ref" with its NUL, 12 of identifier and
  // 1 closing NUL: 22 in all, so _id is absent.
  EXPECT_EQ(doc.size(), 4 + 1 + 4 + 12 + 1u);

  // The right digits stored as a BSON string are still refused, since only the object identifier
  // element type is accepted; the decoder puts the key in front of the message.
  bson_t* text_id = bson_new();
  bson_append_utf8(text_id, "_id", -1, kHex.c_str(), -1);
  err = encoding::bson::Unmarshal(
      std::string_view(reinterpret_cast<const char*>(bson_get_data(text_id)), text_id->len), &back);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(),
            "error decoding key _id: positioned on string, but attempted to read objectID");
  bson_destroy(text_id);
}

TEST(ObjectIDTest, ScanAndValue) {
  reflect::Dynamic out;
  ASSERT_FALSE(Sample().Value(&out));
  EXPECT_EQ(*out.As<std::string>(), kHex);
  ASSERT_FALSE(ObjectID().Value(&out));
  EXPECT_EQ(*out.As<std::string>(), "");
  // The ORM finds both through its registry.
  const velmar::utils::Capabilities* caps =
      velmar::utils::CapabilitiesOf(reflect::TypeOf<ObjectID>());
  ASSERT_NE(caps, nullptr);
  EXPECT_NE(caps->value, nullptr);
  EXPECT_NE(caps->scan, nullptr);

  // Empty text or bytes succeed without touching the identifier, and the failing inputs leave it
  // alone too, which differs from UnmarshalJSON.
  struct Case {
    reflect::Dynamic in;
    std::string hex;  // the identifier afterwards
    std::string err;
  } cases[] = {
      {reflect::Dynamic::Of(std::string()), "ffffffffffffffffffffffff", ""},
      {reflect::Dynamic::Of(reflect::Bytes(std::string())), "ffffffffffffffffffffffff", ""},
      {reflect::Dynamic::Of(std::string(kHex)), kHex, ""},
      {reflect::Dynamic::Of(reflect::Bytes(std::string("000102030405060708090A0B"))), kHex, ""},
      {reflect::Dynamic::Of(std::string("nothex")), "ffffffffffffffffffffffff",
       R"(invalid ObjectId in SQL value: "nothex")"},
      {reflect::Dynamic::Of(int64_t(5)), "ffffffffffffffffffffffff",
       "failed to unmarshal JSON value: 5"},
      {reflect::Dynamic(), "ffffffffffffffffffffffff", "failed to unmarshal JSON value: <nil>"},
  };
  for (const Case& c : cases) {
    ObjectID id = ObjectIDHex("ffffffffffffffffffffffff");
    base::Error err = id.Scan(c.in);
    EXPECT_EQ(err ? err.Message() : "", c.err);
    EXPECT_EQ(id.Hex(), c.hex);
  }
}

TEST(ObjectIDTest, NewObjectIDLayoutAndUniquenessAcrossThreads) {
  constexpr int kThreads = 8;
  // 8 threads of 2000 make 16,000 identifiers, far below the 16,777,216 values of the three
  // counter bytes, so no counter may repeat even if it wraps during the run.
  constexpr int kPerThread = 2000;
  // Taken before the threads start and again after they are joined, so each identifier's seconds
  // must lie between the two.
  int64_t before = base::Time::Now().Unix();
  std::vector<std::vector<ObjectID>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread appends only to its own inner vector, and the outer one is already at full size,
    // so no lock is needed.
    threads.emplace_back([&made, t] {
      for (int i = 0; i < kPerThread; ++i) made[t].push_back(NewObjectID());
    });
  }
  for (auto& th : threads) th.join();
  int64_t after = base::Time::Now().Unix();

  // Repeats the generator's derivation of the machine bytes. The host name must be readable here,
  // so the clock fallback is not covered.
  char host[HOST_NAME_MAX + 1] = {};
  ASSERT_EQ(gethostname(host, sizeof(host) - 1), 0);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  ASSERT_EQ(EVP_Digest(host, strlen(host), digest, &len, EVP_md5(), nullptr), 1);
  uint16_t pid = uint16_t(getpid());

  std::set<std::string> ids;
  std::set<std::string> counters;
  for (const auto& list : made) {
    for (const ObjectID& id : list) {
      ASSERT_TRUE(id.Valid());
      int64_t secs = id.Timestamp().Unix();
      EXPECT_GE(secs, before);
      EXPECT_LE(secs, after);
      EXPECT_EQ(id.substr(4, 3), std::string(reinterpret_cast<char*>(digest), 3));
      // The uint8_t casts matter where char is signed: a byte such as 0xf0 would otherwise compare
      // as a negative number.
      EXPECT_EQ(uint8_t(id[7]), pid >> 8);
      EXPECT_EQ(uint8_t(id[8]), pid & 0xff);
      ids.insert(id);
      // Bytes 9 to 11, the counter alone.
      counters.insert(id.substr(9));
    }
  }
  EXPECT_EQ(ids.size(), size_t(kThreads * kPerThread));
  // Within one second identifiers differ by their counter alone.
  EXPECT_EQ(counters.size(), size_t(kThreads * kPerThread));

  // One thread's identifiers take successive counter values.
  ObjectID a = NewObjectID(), b = NewObjectID();
  // The other threads have been joined, so nothing takes a counter value between a and b; a is
  // made first because declarators are evaluated in order.
  auto counter = [](const ObjectID& id) {
    return uint32_t(uint8_t(id[9])) << 16 | uint32_t(uint8_t(id[10])) << 8 | uint8_t(id[11]);
  };
  // The mask allows for the wrap, where ffffff is followed by 000000.
  EXPECT_EQ((counter(a) + 1) & 0xffffff, counter(b));
}

}  // namespace
}  // namespace norq::persistent::model
