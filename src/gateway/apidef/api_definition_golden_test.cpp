/*
 * Pins the JSON and BSON forms of APIDefinition. The JSON tests compare encoded text with stored
 * golden files and decode those files again, so the text has to survive both directions. The
 * document tests build or inspect raw libbson documents to check key names, which can differ from
 * the JSON ones. Marshal and Unmarshal return a value that tests false on success, hence the
 * EXPECT_FALSE and ASSERT_FALSE around them.
 */
#include <bson/bson.h>
#include <gtest/gtest.h>

#include <string>

#include "encoding/bson/marshal.h"
#include "encoding/bson/unmarshal.h"
#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "gateway/apidef/api_definition.h"
#include "gateway/apidef/readable_duration.h"
#include "gateway/apidef/testing_full_apidef.h"
#include "gateway/apidef/testing_golden.h"

namespace norq::gateway::apidef {
namespace {

using testing::ExpectGolden;
using testing::ReadTestdata;

// A failed encode is recorded with EXPECT, which does not stop the test, so the caller goes on to
// compare whatever out holds.
std::string Encode(const APIDefinition& d) {
  std::string out;
  EXPECT_FALSE(encoding::json::Marshal(d, &out));
  return out;
}

// Encodes a filled definition, then decodes the golden text and encodes it again. A member lost in
// decoding changes the second text even when it has no check of its own below.
TEST(APIDefinitionGoldenTest, FullDefinitionEncodesAsGoAndDecodesBack) {
  const std::string golden = testing::ReadTestdata("api_definition_full.json");
  APIDefinition full = testing::FullAPIDefinition();
  EXPECT_EQ(Encode(full), golden);

  APIDefinition back;
  // ASSERT rather than EXPECT, because the checks below index into lists that a failed decode
  // would leave unfilled.
  ASSERT_FALSE(encoding::json::Unmarshal(golden, &back));
  EXPECT_EQ(Encode(back), golden);
  EXPECT_EQ(back.Id, full.Id);
  EXPECT_EQ(back.Proxy.ListenPath, "/pets/<v1>/");
  EXPECT_EQ(back.UptimeTests.CheckList[0].Timeout, 5 * base::kSecond);
  // Both limits lie above 2^53, so a decoder that went through double would round them: UINT64_MAX
  // would turn into 2^64.
  EXPECT_EQ(back.JWTIssuedAtValidationSkew, UINT64_MAX);
  EXPECT_EQ(back.ExpireAnalyticsAfter, INT64_MAX);
  // The magnitude is below 1e-6, where Go's JSON encoder switches to exponent form, so this covers
  // that notation and the sign.
  EXPECT_EQ(back.HmacAllowedClockSkew, -1.5e-7);
  // Empty and nil are different states: the first is written as [] and the second as null, so
  // decoding must not merge them.
  EXPECT_TRUE(back.BlacklistedIPs.size() == 0 && !back.BlacklistedIPs.IsNil());
  EXPECT_TRUE(back.SecurityRequirements[2].IsNil());
  // Runtime-only members never travel.
  EXPECT_TRUE(back.ExpirationTs.IsZero());
  EXPECT_EQ(back.VersionName, "");
  EXPECT_TRUE(back.Proxy.StructuredTargetList.IsNil());
  EXPECT_EQ(back.CustomMiddleware.Pre[0].RuntimeHandlerName, "");
  EXPECT_TRUE(back.CustomMiddleware.IdExtractor.Extractor.IsNil());
}

// Every record-typed key is written even when empty ("scopes",
// "analytics_plugin" as {} included); unset lists and maps are null and
// the omit-empty keys ("id", "expiration", ...) are left out.
TEST(APIDefinitionGoldenTest, EmptyDefinitionKeepsRecordKeysAndNulls) {
  ExpectGolden(APIDefinition{}, "api_definition_empty.json");
  const std::string golden = testing::ReadTestdata("api_definition_empty.json");
  // These searches read the golden text itself, so a golden file regenerated with the wrong rules
  // still fails here.
  EXPECT_EQ(golden.find("\"id\""), std::string::npos);
  EXPECT_EQ(golden.find("\"expiration\""), std::string::npos);
  EXPECT_NE(golden.find("\"tags\":null"), std::string::npos);
  EXPECT_NE(golden.find("\"analytics_plugin\":{}"), std::string::npos);
  EXPECT_NE(golden.find("\"expire_utime_after\":0"), std::string::npos);
}

TEST(APIDefinitionGoldenTest, StoredEmptyListsAreServedAsEmptyArrays) {
  APIDefinition d;
  ASSERT_FALSE(
      encoding::json::Unmarshal(testing::ReadTestdata("api_definition_empty_lists.json"), &d));
  // One input covers both states: Tags comes back empty but present, while TagHeaders stays nil.
  EXPECT_FALSE(d.Tags.IsNil());
  EXPECT_TRUE(d.TagHeaders.IsNil());
  const std::string again = Encode(d);
  EXPECT_EQ(again, testing::ReadTestdata("api_definition_empty_lists.json"));
  EXPECT_NE(again.find("\"tags\":[]"), std::string::npos);
  EXPECT_NE(again.find("\"config_data\":{}"), std::string::npos);
}

// bson_new_from_data copies the bytes, so the result outlives raw. It returns null when the length
// does not match the data, and the caller must release the result with bson_destroy.
bson_t* ParseDocument(const APIDefinition& d) {
  std::string raw;
  EXPECT_FALSE(encoding::bson::Marshal(d, &raw));
  return bson_new_from_data(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
}

TEST(APIDefinitionDocumentTest, KeysOfTheDocumentForm) {
  APIDefinition d;
  d.JWTIdentityBaseField = "sub";
  bson_t* doc = ParseDocument(d);
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(bson_has_field(doc, "expiration"));  // omitted from JSON only
  EXPECT_FALSE(bson_has_field(doc, "_id"));
  // The key lacks the "y" of "identity". Stored documents are read under this spelling, so
  // correcting it would lose their value.
  EXPECT_TRUE(bson_has_field(doc, "jwt_identit_base_field"));
  EXPECT_FALSE(bson_has_field(doc, "jwt_identity_base_field"));
  EXPECT_TRUE(bson_has_field(doc, "CORS"));
  // libbson follows the dots into nested documents: proxy, then transport, then the key.
  EXPECT_TRUE(bson_has_field(doc, "proxy.transport.sslforcecommonnamecheck"));
  EXPECT_FALSE(bson_has_field(doc, "json_rpc_version"));
  EXPECT_FALSE(bson_has_field(doc, "versionname"));
  bson_destroy(doc);
}

TEST(APIDefinitionDocumentTest, IdentityFieldIsReadOnlyUnderItsStoredKey) {
  bson_oid_t oid;
  bson_oid_init_from_string(&oid, "5e0b1f2a3c4d5e6f70819203");
  bson_t doc = BSON_INITIALIZER;
  BSON_APPEND_OID(&doc, "_id", &oid);
  // A value under the well-spelled key must be ignored without an error, leaving the member empty.
  BSON_APPEND_UTF8(&doc, "jwt_identity_base_field", "wrong-key");
  BSON_APPEND_UTF8(&doc, "name", "stored");
  // raw takes its own copy of the bytes, which is needed because bson_destroy releases the
  // document's buffer.
  std::string raw(reinterpret_cast<const char*>(bson_get_data(&doc)), doc.len);
  bson_destroy(&doc);

  APIDefinition d;
  ASSERT_FALSE(encoding::bson::Unmarshal(raw, &d));
  EXPECT_EQ(d.JWTIdentityBaseField, "");
  EXPECT_EQ(d.Name, "stored");
  EXPECT_EQ(d.Id.Hex(), "5e0b1f2a3c4d5e6f70819203");

  // The counterpart: the same member does fill from the stored key, so the empty result above
  // comes from the key and not from a member that cannot be read.
  bson_t right = BSON_INITIALIZER;
  BSON_APPEND_UTF8(&right, "jwt_identit_base_field", "sub");
  std::string raw2(reinterpret_cast<const char*>(bson_get_data(&right)), right.len);
  bson_destroy(&right);
  APIDefinition d2;
  ASSERT_FALSE(encoding::bson::Unmarshal(raw2, &d2));
  EXPECT_EQ(d2.JWTIdentityBaseField, "sub");
}

// A BSON document needs a named field at the top, so the duration is wrapped in a record to be
// encoded.
struct WithDuration {
  ReadableDuration D;
};
NORQ_RECORD(WithDuration, "main", (D, R"(bson:"d" json:"d")"));

TEST(ReadableDurationDocumentTest, IsAPlainInteger) {
  WithDuration w;
  // 90 seconds in nanoseconds, a number too large for 32 bits, so a narrower integer type could
  // not hold it.
  w.D = ReadableDuration(90000000000);
  std::string raw;
  ASSERT_FALSE(encoding::bson::Marshal(w, &raw));
  bson_t* doc = bson_new_from_data(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
  ASSERT_NE(doc, nullptr);
  bson_iter_t it;
  ASSERT_TRUE(bson_iter_init_find(&it, doc, "d"));
  EXPECT_EQ(bson_iter_type(&it), BSON_TYPE_INT64);
  EXPECT_EQ(bson_iter_int64(&it), 90000000000);
  bson_destroy(doc);

  WithDuration back;
  ASSERT_FALSE(encoding::bson::Unmarshal(raw, &back));
  EXPECT_EQ(back.D, w.D);
}

}  // namespace
}  // namespace norq::gateway::apidef
