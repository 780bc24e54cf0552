/*
 * Tests the API record: filling OAS from a stored document, the parse cache and its key, the text
 * shortcut, tag matching, identifiers, and the JSON and BSON forms. The cache tests build equal
 * records with OASRecord and compare document pointers, so an equal pointer means a cache hit and
 * a different one a fresh parse. Time moves only through a fake clock, and the global dot setting
 * is reset around each of these tests. Where two roads should agree, both are run and their texts
 * compared.
 */
#include "models/api_definition.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>

#include "config/snapshot.h"
#include "encoding/bson/marshal.h"
#include "encoding/bson/unmarshal.h"
#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "gateway/apidef/oas/oas.h"
#include "gateway/certs/hex_sha256.h"
#include "jsonutil/replace_characters_in_json_field_names.h"
#include "models/testing_values_test.h"

namespace norq::models {
namespace {

using persistent::model::ObjectIDHex;
using reflect::Dynamic;
using testing::Fixed;
using testing::Obj;
using testing::Str;

using testing::JSONOf;

// Whether the document a record holds, as gateways receive it, has a path
// of that key.
bool HasPath(const OAS& oas, const std::string& key) {
  // Goes by way of the written JSON instead of the held document, so the answer covers encoding as
  // well as parsing.
  OASDocument doc;
  EXPECT_FALSE(doc.UnmarshalJSON(JSONOf(oas)));
  return doc.Paths && doc.Paths->Value(key);
}

// A cache whose clock the test moves; no sweeper thread.
class FakeClock {
 public:
  OASCache::Clock::time_point Now() const { return start_ + std::chrono::seconds(offset_.load()); }
  void Advance(int seconds) { offset_ += seconds; }

 private:
  // Read once at construction; after that Now() moves only when Advance is called, so expiry does
  // not depend on how long a test runs.
  OASCache::Clock::time_point start_ = OASCache::Clock::now();
  std::atomic<int> offset_{0};
};

// Gives each test a cache of its own and switches dot escaping off before and after it.
// PopulateOAS reads that setting from the process-wide configuration, so a test that left it on
// would change the texts and keys of later ones.
class PopulateOASTest : public ::testing::Test {
 protected:
  void SetUp() override { SetEscapeDots(false); }
  void TearDown() override { SetEscapeDots(false); }

  static void SetEscapeDots(bool on) {
    config::SetGlobal([on](config::KespConfig* c) { c->EscapeDotsInOASPaths = on; });
  }

  // Two calls with the same api_id give the same document text and UpdatedAt, hence the same cache
  // key. Tests change one part of the result to see whether the key follows.
  static APIDefinition OASRecord(std::string api_id = "api-1") {
    APIDefinition r;
    r.APIDefinition.APIID = std::move(api_id);
    r.APIDefinition.IsOAS = true;
    r.OASDoc = {{"openapi", Str("3.0.3")},
                {"info", Obj({{"title", Str("t")}, {"version", Str("1")}})},
                {"paths", Obj({{"/a", Obj({})}})}};
    r.UpdatedAt = reflect::Ptr<base::Time>::Make(testing::UTC(2024, 3, 1, 10, 0, 0, 0));
    return r;
  }

  // Must stay declared before cache_, whose clock callback reads it: members are destroyed in
  // reverse order, so the clock outlives the cache.
  FakeClock clock_;
  OASCache cache_{kOASCacheLifetime, base::Duration(0), [this] { return clock_.Now(); }};
};

TEST_F(PopulateOASTest, NothingToDoForClassicOrMissingDocument) {
  APIDefinition classic = OASRecord();
  classic.APIDefinition.IsOAS = false;
  EXPECT_FALSE(classic.PopulateOAS(cache_));
  EXPECT_TRUE(classic.OAS.IsNil());

  APIDefinition no_doc = OASRecord();
  no_doc.OASDoc.SetNil();
  EXPECT_FALSE(no_doc.PopulateOAS(cache_));
  EXPECT_TRUE(no_doc.OAS.IsNil());

  APIDefinition empty_doc = OASRecord();
  // A document that is present but has no keys, as opposed to the nil one above; both must count
  // as no document.
  empty_doc.OASDoc = persistent::model::DBM(persistent::model::DBM::norq_base::Empty());
  EXPECT_FALSE(empty_doc.PopulateOAS(cache_));
  EXPECT_TRUE(empty_doc.OAS.IsNil());
  // None of the three records so far may have left an entry behind.
  EXPECT_EQ(cache_.ItemCount(), 0u);

  // A stored "oas" without keys reads as a reference without a document,
  // which would be written as "oas":null.
  APIDefinition empty_oas = OASRecord();
  empty_oas.OASDoc.SetNil();
  empty_oas.OAS = reflect::Ptr<OAS>::Make();
  EXPECT_FALSE(empty_oas.PopulateOAS(cache_));
  EXPECT_TRUE(empty_oas.OAS.IsNil());
}

TEST_F(PopulateOASTest, CacheKeyFoldsInIdUpdateTimeAndDigest) {
  APIDefinition r = OASRecord("api-7");
  // 12:00 at an offset of 7200 seconds is 10:00 UTC, and 120000000 nanoseconds print as ".12"
  // because trailing zeros are dropped.
  r.UpdatedAt = reflect::Ptr<base::Time>::Make(Fixed(2024, 3, 1, 12, 0, 0, 120000000, 7200));
  auto [key, ok] = r.oasCacheKey("{}");
  ASSERT_TRUE(ok);
  EXPECT_EQ(key, "api-7-2024-03-01T10:00:00.12Z-" + gateway::certs::HexSHA256("{}"));
  // A whole second prints no fraction at all. The digest is spelled out this time, so the check
  // does not lean on HexSHA256 for both sides.
  r.UpdatedAt = reflect::Ptr<base::Time>::Make(testing::UTC(2024, 3, 1, 10, 0, 0, 0));
  EXPECT_EQ(r.oasCacheKey("{}").first,
            "api-7-2024-03-01T10:00:00Z-"
            "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a");

  APIDefinition no_time = OASRecord();
  // Either missing part, the update time or the API's identifier, is enough to leave the record
  // without a key.
  no_time.UpdatedAt = nullptr;
  EXPECT_FALSE(no_time.oasCacheKey("{}").second);
  EXPECT_FALSE(OASRecord("").oasCacheKey("{}").second);
}

TEST_F(PopulateOASTest, HitSharesTheDocumentUntilItExpires) {
  APIDefinition first = OASRecord();
  ASSERT_FALSE(first.PopulateOAS(cache_));
  ASSERT_FALSE(first.OAS.IsNil());
  EXPECT_EQ(cache_.ItemCount(), 1u);

  // One second short of five minutes the entry still counts, so the second record must get the
  // very same document and not merely an equal one.
  clock_.Advance(299);
  APIDefinition second = OASRecord();
  ASSERT_FALSE(second.PopulateOAS(cache_));
  EXPECT_EQ(second.OAS->Document(), first.OAS->Document());

  clock_.Advance(2);  // 301 s after the store
  APIDefinition third = OASRecord();
  ASSERT_FALSE(third.PopulateOAS(cache_));
  // Both records are still alive, so different pointers prove a second parse; the equal JSON below
  // shows that it gave the same content.
  EXPECT_NE(third.OAS->Document(), first.OAS->Document());
  EXPECT_EQ(JSONOf(*third.OAS), JSONOf(*first.OAS));
}

TEST_F(PopulateOASTest, ChangedDocumentOrNoKeyMisses) {
  APIDefinition first = OASRecord();
  ASSERT_FALSE(first.PopulateOAS(cache_));
  APIDefinition changed = OASRecord();
  // Identifier and update time stay the same, so only the text's digest can tell the two records
  // apart. A key without it would hand the old document to the changed record.
  changed.OASDoc["openapi"] = Str("3.0.4");
  ASSERT_FALSE(changed.PopulateOAS(cache_));
  EXPECT_NE(changed.OAS->Document(), first.OAS->Document());
  EXPECT_EQ(cache_.ItemCount(), 2u);

  // Without an APIID there is no key, so nothing is looked up or stored: a and b are parsed
  // separately, and the second round finds nothing left by the first.
  for (int i = 0; i < 2; ++i) {
    APIDefinition a = OASRecord(""), b = OASRecord("");
    ASSERT_FALSE(a.PopulateOAS(cache_));
    ASSERT_FALSE(b.PopulateOAS(cache_));
    EXPECT_NE(a.OAS->Document(), b.OAS->Document());
  }
  APIDefinition untimed = OASRecord();
  untimed.UpdatedAt = nullptr;
  ASSERT_FALSE(untimed.PopulateOAS(cache_));
  // The four records without an identifier and the one without a time added nothing to the two
  // entries from above.
  EXPECT_EQ(cache_.ItemCount(), 2u);
}

TEST_F(PopulateOASTest, EscapedDotsInKeysFollowTheSetting) {
  auto with_dotted_path = [] {
    APIDefinition r = OASRecord();
    // The C++ literal holds six characters for the dot, a backslash and "u002e", which is the
    // escaped form that the store keeps.
    r.OASDoc["paths"] = Obj({{"/v1\\u002ejson", Obj({})}});
    return r;
  };
  APIDefinition kept = with_dotted_path();
  ASSERT_FALSE(kept.PopulateOAS(cache_));
  EXPECT_TRUE(HasPath(*kept.OAS, "/v1\\u002ejson"));

  SetEscapeDots(true);
  APIDefinition unescaped = with_dotted_path();
  ASSERT_FALSE(unescaped.PopulateOAS(cache_));
  EXPECT_TRUE(HasPath(*unescaped.OAS, "/v1.json"));
  // Identifier, time and stored document are the same for both records, but unescaping changed the
  // text and with it the key, so the earlier entry is not reused.
  EXPECT_NE(unescaped.OAS->Document(), kept.OAS->Document());
  // The key's digest covers the transformed text.
  std::string stored, text;
  // Repeats the steps of PopulateOAS, encoding and then unescaping, to arrive at the text its key
  // was made from.
  ASSERT_FALSE(encoding::json::Marshal(unescaped.OASDoc, &stored));
  ASSERT_FALSE(jsonutil::ReplaceCharactersInJsonFieldNames(stored, "\\u002e", ".", &text));
  EXPECT_NE(text.find(R"("/v1.json")"), std::string::npos) << text;
  EXPECT_TRUE(cache_.Get(unescaped.oasCacheKey(text).first).has_value());
}

TEST_F(PopulateOASTest, LoadFailureKeepsTheEarlierDocumentAndCachesNothing) {
  APIDefinition r = OASRecord();
  // An earlier value to lose: without it the test could not tell a kept OAS from one that was
  // never set.
  r.OAS = reflect::Ptr<OAS>::Make(OAS(testing::Document()));
  const auto* before = r.OAS.get();
  // A reference into another document makes the loader fail, which happens after the cache lookup
  // and before OAS or the cache is written.
  r.OASDoc["paths"] = Obj({{"/a", Obj({{"$ref", Str("other.yaml#/paths/a")}})}});
  base::Error err = r.PopulateOAS(cache_);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), R"(encountered disallowed external reference: "other.yaml#/paths/a")");
  EXPECT_EQ(r.OAS.get(), before);
  EXPECT_EQ(cache_.ItemCount(), 0u);
}

// One stored definition of the end-to-end suite's testdata.
struct SuiteStoredDefinition {
  persistent::model::DBM OASDoc;
  // Holds the older form of the document, which the golden test converts when the parsed one
  // carries no vendor extension.
  reflect::Ptr<OldOAS> OAS;
};
NORQ_RECORD(SuiteStoredDefinition, "models", (OASDoc, R"(json:"oas_doc")"), (OAS, R"(json:"oas")"));

std::string ReadSuiteTestdata(const std::string& name) {
  // A file that cannot be opened yields an empty string, which then fails the caller's decoding or
  // comparison.
  std::ifstream in(std::string(NORQ_TESTDATA_DIR) + "/../../../tests/e2e/testdata/" + name);
  std::ostringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The documents that the end-to-end suite stores, loaded and converted as
// the stores do, against the golden the Go writer made for that suite.
TEST_F(PopulateOASTest, StoredDefinitionsAreWrittenAsTheSuiteGoldenSays) {
  reflect::Map<std::string, SuiteStoredDefinition> stored;
  ASSERT_FALSE(
      encoding::json::Unmarshal(ReadSuiteTestdata("oas_definitions_stored.json"), &stored));
  std::string got = "[";
  // The order matters, since the result is compared as one text with the golden array.
  for (const char* id : {"api-oas", "api-oas-broken", "api-oas-older"}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(stored.contains(id));
    APIDefinition r = OASRecord(id);
    r.OASDoc = stored[id].OASDoc;
    ASSERT_FALSE(r.PopulateOAS(cache_));
    ASSERT_TRUE(r.OAS);
    // A document without the extension is answered from the older form instead, so the converted
    // value replaces what PopulateOAS produced.
    if (r.OAS->GetVorlExtension() == nullptr) {
      ASSERT_TRUE(stored[id].OAS);
      OAS converted;
      ASSERT_FALSE(stored[id].OAS->ConvertToNewerOAS(&converted));
      *r.OAS = converted;
    }
    // The text starts as "[", so a length above one means that an element is already there and
    // needs a comma after it.
    if (got.size() > 1) got += ",";
    got += JSONOf(*r.OAS);
  }
  EXPECT_EQ(got + "]", ReadSuiteTestdata("oas_definitions_answered.json"));
}

// Stored documents as PostgreSQL hands out the text of a jsonb column
// (spaces after ':' and ',', shorter keys first, numbers as written) give
// the text that Go's encoder writes for the map Go's decoder reads from
// them: keys sorted by bytes, the later of two equal keys, numbers as the
// shortest float64 text, "<", ">", "&" and U+2028 escaped.
TEST(StoredOASText, IsWhatEncodingTheDecodedDocumentWrites) {
  struct Case {
    const char* stored;
    const char* want;
  };
  // The number cases sit near the edges of the format: 0.000001 stays decimal while 1e-7 keeps its
  // exponent, and 12345678901234567890 loses its last digits to float64. Of the two "k" keys the
  // later value, 2, wins.
  const Case cases[] = {
      {R"({"b": 1, "aa": [1.50, 1e2, -0, 12345678901234567890], "a": {"y": true, "x": null}})",
       R"({"a":{"x":null,"y":true},"aa":[1.5,100,-0,12345678901234567000],"b":1})"},
      {"{\"d\": \"<tag> & \xe2\x80\xa8 \\u00e9 \\/\", \"c\": \"\\u003e\"}",
       "{\"c\":\"\\u003e\",\"d\":\"\\u003ctag\\u003e \\u0026 \\u2028 \xc3\xa9 /\"}"},
      {R"({"k": 1, "k": 2, "big": 1e21, "small": 0.000001, "tiny": 1e-7})",
       R"({"big":1e+21,"k":2,"small":0.000001,"tiny":1e-7})"},
      {" \n{}\t", "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    std::string got;
    ASSERT_TRUE(APIDefinition::StoredOASText(c.stored, &got));
    EXPECT_EQ(got, c.want);
    // Runs the longer road too, so the expected text is checked against the real decoder and
    // encoder and not only against the table.
    persistent::model::DBM decoded;
    ASSERT_FALSE(encoding::json::Unmarshal(c.stored, &decoded));
    std::string encoded;
    ASSERT_FALSE(encoding::json::Marshal(decoded, &encoded));
    EXPECT_EQ(got, encoded);
  }
  // Texts that do not read into a document, or whose reading fails, are
  // left to the decoder and its error.
  std::string nesting;
  // Builds 20000 objects inside one another: valid JSON, but too deep for the shortcut.
  for (int i = 0; i < 20000; ++i) nesting += "{\"a\":";
  nesting += "1";
  for (int i = 0; i < 20000; ++i) nesting += "}";
  // The first three and the empty text do not open with a brace, the fourth is cut off, and 1e400
  // is beyond the range of a float64. The nested text comes last.
  for (const std::string& declined :
       {std::string("null"), std::string("[]"), std::string("\"{}\""), std::string("{\"a\": 1"),
        std::string("{\"a\": 1e400}"), std::string(""), nesting}) {
    // Shortened so that a failure does not print the whole nested text.
    SCOPED_TRACE(declined.substr(0, 40));
    std::string got;
    EXPECT_FALSE(APIDefinition::StoredOASText(declined, &got));
  }
}

TEST_F(PopulateOASTest, FromTheStoredTextAsFromTheDecodedDocument) {
  const std::string stored =
      R"({"info": {"title": "a <b>", "version": "1.0"}, "paths": {"/a": {}}, "openapi": "3.0.3"})";
  APIDefinition decoded = OASRecord();
  ASSERT_FALSE(encoding::json::Unmarshal(stored, &decoded.OASDoc));
  ASSERT_FALSE(decoded.PopulateOAS(cache_));
  ASSERT_TRUE(decoded.OAS);

  // The same key, so the document parsed first is shared.
  APIDefinition from_text = OASRecord();
  // With OASDoc gone, the result can come only from the text passed in.
  from_text.OASDoc.SetNil();
  std::string text;
  ASSERT_TRUE(APIDefinition::StoredOASText(stored, &text));
  ASSERT_FALSE(from_text.PopulateOASFromText(text, cache_));
  ASSERT_TRUE(from_text.OAS);
  // An equal pointer shows that both roads made the same text byte for byte, since a different
  // digest would have missed the cache.
  EXPECT_EQ(from_text.OAS->Document(), decoded.OAS->Document());

  // Without a key each is parsed on its own, to the same answer.
  APIDefinition uncached = OASRecord("");
  uncached.OASDoc.SetNil();
  ASSERT_FALSE(uncached.PopulateOASFromText(text, cache_));
  ASSERT_TRUE(uncached.OAS);
  EXPECT_NE(uncached.OAS->Document(), decoded.OAS->Document());
  EXPECT_EQ(JSONOf(*uncached.OAS), JSONOf(*decoded.OAS));

  APIDefinition empty = OASRecord();
  // The literal "{}" plays the part that an empty OASDoc plays in PopulateOAS.
  ASSERT_FALSE(empty.PopulateOASFromText("{}", cache_));
  EXPECT_TRUE(empty.OAS.IsNil());
  APIDefinition classic = OASRecord();
  classic.APIDefinition.IsOAS = false;
  ASSERT_FALSE(classic.PopulateOASFromText(text, cache_));
  EXPECT_TRUE(classic.OAS.IsNil());
}

TEST(ContainsTags, ExactMatchOfAnyPair) {
  struct Case {
    reflect::Slice<std::string> own, given;
    bool want;
  };
  // Covers an empty list on either side, a match that is not in first place, and a difference in
  // case only. Two empty strings count as equal tags.
  const Case cases[] = {
      {{}, {"a"}, false},          {{"a"}, {}, false},         {{"a", "b"}, {"x", "b"}, true},
      {{"Edge"}, {"edge"}, false}, {{"edge"}, {"edge"}, true}, {{""}, {""}, true},
  };
  for (const Case& c : cases) {
    APIDefinition r;
    r.APIDefinition.Tags = c.own;
    EXPECT_EQ(r.ContainsTags(c.given), c.want);
  }
}

TEST(SetObjectID, WritesTheExtensionOnlyForOpenAPIWithIt) {
  const auto id = ObjectIDHex("0123456789abcdef01234567");
  APIDefinition no_doc;
  // With no document to write to, the identifier must reach the classic definition alone and no
  // OAS may be created.
  no_doc.APIDefinition.IsOAS = true;
  no_doc.SetObjectID(id);
  EXPECT_EQ(no_doc.GetObjectID(), id);
  EXPECT_TRUE(no_doc.OAS.IsNil());

  APIDefinition with_ext = testing::FullAPIRecord();
  with_ext.APIDefinition.IsOAS = true;
  // A second holder of the same document, standing in for another record served from the cache;
  // SetObjectID must not change what it sees.
  const OAS shared = *with_ext.OAS;
  with_ext.SetObjectID(id);
  EXPECT_EQ(with_ext.APIDefinition.Id, id);
  EXPECT_EQ(with_ext.OAS->GetVorlExtension()->Info.DBID, id);
  // The shared document it started from still holds the old identifier.
  EXPECT_EQ(shared.GetVorlExtension()->Info.DBID.Hex(), testing::kRecID);

  APIDefinition classic = testing::FullAPIRecord();
  classic.APIDefinition.IsOAS = false;
  const auto before = classic.OAS->Document();
  classic.SetObjectID(id);
  // For a classic definition the document is left alone, so even its pointer stays the same.
  EXPECT_EQ(classic.OAS->Document(), before);
  EXPECT_EQ(classic.TableName(), "vorl_apis");
}

TEST(APIDefinitionJSON, NoStoredDocumentAndNoOASWhenAbsent) {
  APIDefinition r = testing::PlainAPIRecord();
  r.OASDoc = {{"openapi", Str("3.0.3")}};
  std::string out;
  ASSERT_FALSE(encoding::json::Marshal(r, &out));
  // rfind with position 0 can match only at the start, so this checks how the text begins.
  EXPECT_EQ(out.rfind(R"({"api_definition":{"id":"5e0b1f2a3c4d5e6f70819203",)", 0), 0u);
  EXPECT_EQ(out.find("oas_doc"), std::string::npos);
  // The quotes are part of the search, so that only the whole key "oas" would match.
  EXPECT_EQ(out.find(R"("oas")"), std::string::npos);
  // Unset owners and update time are written as null, unlike the absent OAS, whose key is left
  // out.
  EXPECT_NE(out.find(R"(,"user_group_owners":null,"user_owners":null,"updated_at":null})"),
            std::string::npos);
}

// In the stored document the classic fields sit at the top level beside
// the record's own keys.
TEST(APIDefinitionBSON, ClassicFieldsInlined) {
  APIDefinition r;
  r.APIDefinition.Id = ObjectIDHex(testing::kRecID);
  r.APIDefinition.APIID = "api-1";
  r.APIDefinition.IsOAS = true;
  r.OASDoc = {{"openapi", Str("3.0.3")}};
  r.UserOwners = {ObjectIDHex(testing::kOwnerA)};
  std::string doc;
  ASSERT_FALSE(encoding::bson::Marshal(r, &doc));
  // Decoding into a plain map shows the key names as stored, which reading back into the record
  // would hide.
  reflect::Map<std::string, Dynamic> generic;
  ASSERT_FALSE(encoding::bson::Unmarshal(doc, &generic));
  EXPECT_TRUE(generic.contains("_id"));
  EXPECT_TRUE(generic.contains("api_id"));
  EXPECT_TRUE(generic.contains("oas_doc"));
  EXPECT_TRUE(generic.contains("user_owners"));
  EXPECT_FALSE(generic.contains("api_definition"));
  EXPECT_FALSE(generic.contains("oas"));

  // Reading back must gather the top-level fields into the nested definition again, and an unset
  // UpdatedAt must come back nil.
  APIDefinition back;
  ASSERT_FALSE(encoding::bson::Unmarshal(doc, &back));
  EXPECT_EQ(back.GetObjectID(), r.GetObjectID());
  EXPECT_EQ(back.APIDefinition.APIID, "api-1");
  EXPECT_TRUE(back.APIDefinition.IsOAS);
  EXPECT_EQ(*back.OASDoc["openapi"].As<std::string>(), "3.0.3");
  EXPECT_EQ(back.UserOwners, r.UserOwners);
  EXPECT_TRUE(back.UpdatedAt.IsNil());
}

}  // namespace
}  // namespace norq::models
