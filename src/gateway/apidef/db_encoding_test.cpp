/*
 * Checks how an API definition is turned into its database form and back: base64 for version
 * names, certificate keys and schema texts, and the copying between the single Auth record and the
 * AuthConfigs map. Both conversions change the definition in place, so the round-trip test keeps
 * an untouched original to compare with. WithValidation builds the definition shared by the first
 * two tests, and captured log lines show how many keys failed to decode. The last test starts from
 * a BSON document and not from a value built in code.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoding/bson/unmarshal.h"
#include "encoding/json/encode.h"
#include "gateway/apidef/api_definition.h"
#include "gateway/apidef/migrate.h"
#include "gateway/apidef/testing_bson_doc.h"
#include "gateway/apidef/testing_golden.h"
#include "gateway/apidef/testing_log.h"
#include "gateway/log/log.h"

namespace norq::gateway::apidef {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

using testing::LogCapture;

// Lists the keys in the map's own iteration order. The ElementsAre checks below depend on that
// order being sorted by bytes, where upper-case letters come before lower-case ones.
template <class V>
std::vector<std::string> Keys(const Map<std::string, V>& m) {
  std::vector<std::string> out;
  for (const auto& [k, v] : m) out.push_back(k);
  return out;
}

using testing::JSON;

// Version "v1.0" gets two validation entries: index 0 carries the given schema and index 1 leaves
// it nil. The tests below rely on those positions.
APIDefinition WithValidation(Map<std::string, Dynamic> schema) {
  APIDefinition a;
  ValidatePathMeta with;
  with.Path = "/with";
  with.Schema = std::move(schema);
  ValidatePathMeta without;
  without.Path = "/without";
  VersionInfo v1;
  v1.Name = "v1.0";
  v1.ExtendedPaths.ValidateJSON = {with, without};
  VersionInfo beta;
  beta.Name = "beta 2";
  a.VersionData.Versions = {{"v1.0", v1}, {"beta 2", beta}};
  a.UpstreamCertificates = {{"api.example.com", "cert-1"}, {"*.example.org", "cert-2"}};
  a.PinnedPublicKeys = {{"pinned.example.com", "key-1"}};
  return a;
}

TEST(EncodeForDB, EncodesKeysAndSchemas) {
  APIDefinition a = WithValidation({{"type", Dynamic::Of(std::string("object"))}});
  a.EncodeForDB();
  // "beta 2" becomes "YmV0YSAy" and "v1.0" becomes "djEuMA==". The first sorts ahead because Y
  // precedes d in byte order.
  EXPECT_THAT(Keys(a.VersionData.Versions), ElementsAre("YmV0YSAy", "djEuMA=="));
  // The name inside the record is rewritten together with the map key, so the two stay equal in
  // the stored form.
  EXPECT_EQ(a.VersionData.Versions["djEuMA=="].Name, "djEuMA==");
  EXPECT_EQ(a.VersionData.Versions["YmV0YSAy"].Name, "YmV0YSAy");
  EXPECT_EQ(JSON(a.UpstreamCertificates),
            R"({"Ki5leGFtcGxlLm9yZw==":"cert-2","YXBpLmV4YW1wbGUuY29t":"cert-1"})");
  EXPECT_THAT(Keys(a.PinnedPublicKeys), ElementsAre("cGlubmVkLmV4YW1wbGUuY29t"));
  const auto& validations = a.VersionData.Versions["djEuMA=="].ExtendedPaths.ValidateJSON;
  EXPECT_EQ(validations[0].SchemaB64, "eyJ0eXBlIjoib2JqZWN0In0=");
  EXPECT_EQ(JSON(validations[0].Schema), R"({"type":"object"})");  // kept
  EXPECT_EQ(validations[1].SchemaB64, "bnVsbA==");                 // the JSON text null
}

TEST(EncodeForDB, ThenDecodeFromDBGivesBackNamesKeysAndSchemas) {
  // Go's encoding/json writes <, & and > as escapes by default, so this schema checks that such
  // characters survive the trip through JSON text as well as base64.
  const APIDefinition original = WithValidation(
      {{"type", Dynamic::Of(std::string("object"))}, {"note", Dynamic::Of(std::string("<&>"))}});
  APIDefinition a = original;
  a.EncodeForDB();
  // Capturing starts after the encoding, so the lines counted belong to the decoding alone.
  LogCapture logs;
  a.DecodeFromDB();
  // A key that is not base64 would be logged and kept, so an empty log means that the keys all
  // decoded.
  EXPECT_TRUE(logs.lines.empty());
  EXPECT_EQ(JSON(a.VersionData), JSON(original.VersionData));
  EXPECT_EQ(JSON(a.UpstreamCertificates), JSON(original.UpstreamCertificates));
  EXPECT_EQ(JSON(a.PinnedPublicKeys), JSON(original.PinnedPublicKeys));
  const auto& validations = a.VersionData.Versions["v1.0"].ExtendedPaths.ValidateJSON;
  EXPECT_EQ(validations[0].SchemaB64, "");
  // The nil schema was stored as the JSON text null, which decodes to a nil map again and not to
  // an empty one.
  EXPECT_TRUE(validations[1].Schema.IsNil());
}

// Auth is replaced only when its header name is empty: by the "authToken" entry if there is one,
// otherwise by a default record.
TEST(EncodeForDB, AuthFallsBackToTheAuthTokenConfig) {
  APIDefinition a;
  a.AuthConfigs = {{"authToken", AuthConfig{}}};
  a.AuthConfigs["authToken"].AuthHeaderName = "X-Key";
  a.EncodeForDB();
  EXPECT_EQ(a.Auth.AuthHeaderName, "X-Key");

  APIDefinition none;
  none.Auth.UseParam = true;  // no header name: replaced by the empty record
  none.EncodeForDB();
  EXPECT_FALSE(none.Auth.UseParam);

  // A header name of its own protects Auth, although an "authToken" entry exists.
  APIDefinition own;
  own.Auth.AuthHeaderName = "Authorization";
  own.AuthConfigs = {{"authToken", AuthConfig{}}};
  own.EncodeForDB();
  EXPECT_EQ(own.Auth.AuthHeaderName, "Authorization");
}

// "stable" has six letters, and padded base64 comes in groups of four, so decoding fails: the key
// and the name stay as they were and one line is logged.
TEST(DecodeFromDB, KeepsKeysThatAreNotBase64) {
  APIDefinition a;
  VersionInfo stable;
  stable.Name = "stable";
  a.VersionData.Versions = {{"stable", stable}};
  LogCapture logs;
  a.DecodeFromDB();
  ASSERT_EQ(logs.lines.size(), 1u);
  EXPECT_THAT(logs.lines[0], HasSubstr(kMsgCouldNotDecode));
  EXPECT_THAT(Keys(a.VersionData.Versions), ElementsAre("stable"));
  EXPECT_EQ(a.VersionData.Versions["stable"].Name, "stable");

  // Four letters are valid base64: an unencoded key like this cannot be
  // told from an encoded one and decodes to other bytes.
  APIDefinition b;
  b.UpstreamCertificates = {{"abcd", "c"}};
  b.DecodeFromDB();
  // Four letters of six bits make 24 bits, hence three bytes: 0x69, which is the letter i, then
  // 0xb7 and 0x1d.
  EXPECT_THAT(Keys(b.UpstreamCertificates), ElementsAre("i\xb7\x1d"));
}

// Each switch that is on copies the same Auth record into AuthConfigs under its own kind, unless
// that kind already has an entry.
TEST(DecodeFromDB, LegacySwitchesBecomeAuthConfigs) {
  APIDefinition a;
  a.UseStandardAuth = true;
  a.EnableJWT = true;
  a.Auth.AuthHeaderName = "X-Key";
  a.DecodeFromDB();
  ASSERT_THAT(Keys(a.AuthConfigs), ElementsAre("authToken", "jwt"));
  EXPECT_EQ(a.AuthConfigs["authToken"].AuthHeaderName, "X-Key");
  EXPECT_EQ(a.AuthConfigs["jwt"].AuthHeaderName, "X-Key");

  APIDefinition existing;
  existing.UseStandardAuth = true;
  existing.Auth.AuthHeaderName = "X-Key";
  existing.AuthConfigs = {{"authToken", AuthConfig{}}};
  existing.AuthConfigs["authToken"].AuthHeaderName = "X-Own";
  existing.DecodeFromDB();
  EXPECT_EQ(existing.AuthConfigs["authToken"].AuthHeaderName, "X-Own");

  // With both switches off nothing is added, but the nil map still becomes an empty one.
  APIDefinition off;
  off.DecodeFromDB();
  EXPECT_FALSE(off.AuthConfigs.IsNil());
  EXPECT_TRUE(off.AuthConfigs.empty());
}

TEST(DecodeFromDB, StoredDocument) {
  // A definition as the control plane stores it: encoded version names and
  // certificate keys, the schema only as schema_b64, one schema that is not
  // JSON and one version key an older writer left unencoded.
  const std::string doc = testing::BSONFromJSON(R"({
    "_id": {"$oid": "5f1e2d3c4b5a697887766554"},
    "api_id": "api-1",
    "use_standard_auth": true,
    "auth": {"auth_header_name": "Authorization"},
    "upstream_certificates": {"YXBpLmV4YW1wbGUuY29t": "cert-1"},
    "version_data": {
      "not_versioned": false,
      "default_version": "v1.0",
      "versions": {
        "djEuMA==": {"name": "djEuMA==", "extended_paths": {"validate_json": [
          {"path": "/a", "method": "POST", "schema_b64": "eyJ0eXBlIjoib2JqZWN0In0="},
          {"path": "/b", "method": "POST", "schema_b64": "bm90IGpzb24="}]}},
        "legacy": {"name": "legacy"}
      }
    }
  })");
  APIDefinition a;
  ASSERT_FALSE(encoding::bson::Unmarshal(doc, &a));
  LogCapture logs;
  a.DecodeFromDB();
  // The single line is for the key "legacy", which is not valid base64. The schema that is not
  // JSON is dropped without a log line.
  EXPECT_EQ(logs.lines.size(), 1u);
  EXPECT_THAT(Keys(a.VersionData.Versions), ElementsAre("legacy", "v1.0"));
  EXPECT_EQ(a.VersionData.Versions["v1.0"].Name, "v1.0");
  EXPECT_THAT(Keys(a.UpstreamCertificates), ElementsAre("api.example.com"));
  const auto& validations = a.VersionData.Versions["v1.0"].ExtendedPaths.ValidateJSON;
  ASSERT_EQ(validations.size(), 2u);
  EXPECT_EQ(JSON(validations[0].Schema), R"({"type":"object"})");
  // Here the base64 decodes but the JSON parse fails, so Schema is left nil; SchemaB64 is cleared
  // whether or not the schema could be read.
  EXPECT_TRUE(validations[1].Schema.IsNil());
  EXPECT_EQ(validations[1].SchemaB64, "");
  EXPECT_EQ(a.AuthConfigs["authToken"].AuthHeaderName, "Authorization");
}

}  // namespace
}  // namespace norq::gateway::apidef
