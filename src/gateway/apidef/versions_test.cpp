/*
 * Checks the version records in three ways: their JSON against golden files, their BSON form
 * through decoding and encoding, and the answers of their query methods. The query tests are table
 * driven and build a new record for each row, so nothing carries over between rows. BSON results
 * are converted to JSON text before they are compared, which makes a mismatch readable.
 */
#include "gateway/apidef/versions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoding/bson/marshal.h"
#include "encoding/bson/unmarshal.h"
#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "gateway/apidef/testing_bson_doc.h"
#include "gateway/apidef/testing_full_versions.h"
#include "gateway/apidef/testing_golden.h"
#include "gateway/apidef/testing_log.h"
#include "gateway/log/log.h"

namespace norq::gateway::apidef {
namespace {

using ::testing::HasSubstr;

// Collects the gateway logger's lines while alive.
using testing::LogCapture;

TEST(VersionsGolden, MatchesGoEncoding) {
  testing::ExpectGolden(testing::FullVersionDefinition(), "version_definition_full.json");
  testing::ExpectGolden(testing::FullVersionData(), "version_data_full.json");
  // Default-constructed records pin down how fields that were never set are written.
  testing::ExpectGolden(VersionDefinition(), "version_definition_empty.json");
  testing::ExpectGolden(VersionInfo(), "version_info_empty.json");
}

TEST(VersionsGolden, BaseIDAndExpiresTsNeverInJSON) {
  VersionDefinition d;
  // Neither the stored key nor the field name may reach BaseID, because its JSON tag is "-".
  ASSERT_FALSE(encoding::json::Unmarshal(R"({"base_id":"x","BaseID":"y"})", &d));
  EXPECT_EQ(d.BaseID, "");
  VersionInfo v;
  // With ExpiresTs set, the output must still equal the golden of an empty record, so any trace of
  // the time fails the comparison.
  v.ExpiresTs = base::Time::Unix(1700000000, 0);
  std::string out;
  ASSERT_FALSE(encoding::json::Marshal(v, &out));
  EXPECT_EQ(out, testing::ReadTestdata("version_info_empty.json"));
}

// Case matters: "Self" is returned as an ordinary default, not replaced by the name, and an empty
// Default stays empty even when a name is set.
TEST(VersionDefinition, ResolvedDefaultComparesExactly) {
  struct Case {
    std::string def, name, want;
  } cases[] = {
      {"self", "beta", "beta"}, {"Self", "beta", "Self"}, {"v2", "beta", "v2"}, {"", "beta", ""}};
  for (const auto& c : cases) {
    VersionDefinition d;
    d.Default = c.def;
    d.Name = c.name;
    EXPECT_EQ(d.ResolvedDefault(), c.want) << c.def;
  }
}

TEST(VersionInfo, Expiry) {
  // An hour either way keeps both times clearly on their own side of now while the test runs.
  const base::Time past = base::Time::Now().Add(-base::kHour);
  const base::Time future = base::Time::Now().Add(base::kHour);
  // The first two rows pair a past time with text that means no expiry, which shows that the text
  // is looked at first. The last row has text but a zero time, so it counts as expired and logs,
  // although its text names the year 2099.
  struct Case {
    std::string expires;
    base::Time ts;
    bool expired;
    bool logs;
  } cases[] = {
      {"", past, false, false},
      {"-1", past, false, false},
      {"2020-01-01 00:00", past, true, false},
      {"2099-01-01 00:00", future, false, false},
      {"2099-01-01 00:00", base::Time(), true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expires);
    VersionInfo v;
    v.Expires = c.expires;
    v.ExpiresTs = c.ts;
    // The capture lives for one iteration, so each row starts with no lines and the counts below
    // belong to that row alone.
    LogCapture logs;
    EXPECT_EQ(v.Expired(), c.expired);
    // ExpiryTime calls Expired itself, which is why a row that logs ends up with two lines.
    EXPECT_EQ(v.ExpiryTime(), c.expired ? base::Time() : c.ts);
    if (c.logs) {
      ASSERT_EQ(logs.lines.size(), 2u);  // once per call
      EXPECT_THAT(logs.lines[0], HasSubstr(kMsgCouldNotParseExpiry));
      EXPECT_THAT(logs.lines[0], HasSubstr("level=error"));
    } else {
      EXPECT_TRUE(logs.lines.empty());
    }
  }
}

// Request and response settings get the same values, so one table checks both methods. The last
// row shows that the disabled flag outweighs filled collections.
TEST(VersionInfo, GlobalHeadersEnabled) {
  struct Case {
    bool disabled;
    bool add, remove;
    bool want;
  } cases[] = {{false, false, false, false},
               {false, true, false, true},
               {false, false, true, true},
               {true, true, true, false}};
  for (const auto& c : cases) {
    VersionInfo v;
    v.GlobalHeadersDisabled = c.disabled;
    v.GlobalResponseHeadersDisabled = c.disabled;
    if (c.add) {
      v.GlobalHeaders = {{"X", "1"}};
      v.GlobalResponseHeaders = {{"X", "1"}};
    }
    if (c.remove) {
      v.GlobalHeadersRemove = {"X"};
      v.GlobalResponseHeadersRemove = {"X"};
    }
    EXPECT_EQ(v.GlobalHeadersEnabled(), c.want);
    EXPECT_EQ(v.GlobalResponseHeadersEnabled(), c.want);
  }
  VersionInfo empty_map;
  // A map explicitly made empty must count as no headers, just like the untouched one in the first
  // row.
  empty_map.GlobalHeaders = Map<std::string, std::string>::Empty();
  EXPECT_FALSE(empty_map.GlobalHeadersEnabled());
}

TEST(VersionInfo, HasEndpointHeaders) {
  // idle carries no headers, so it must not count as enabled even though both its flags are false.
  HeaderInjectionMeta active{false, {}, {{"X-Add", "1"}}, "/a", "GET", false};
  HeaderInjectionMeta idle{false, {}, {}, "/b", "GET", false};
  HeaderInjectionMeta disabled = active;
  disabled.Disabled = true;
  // The row with idle before active shows that the search goes on past an entry that is not
  // enabled.
  struct Case {
    bool use_extended;
    Slice<HeaderInjectionMeta> list;
    bool want;
  } cases[] = {{false, {active}, false},        {true, {active}, true},       {true, {idle}, false},
               {true, {disabled, idle}, false}, {true, {idle, active}, true}, {true, {}, false}};
  for (const auto& c : cases) {
    VersionInfo v;
    v.UseExtendedPaths = c.use_extended;
    v.ExtendedPaths.TransformHeader = c.list;
    EXPECT_EQ(v.HasEndpointReqHeader(), c.want);
    // The response list is still empty here, so a response check that read the request list would
    // fail on the rows that want true.
    EXPECT_FALSE(v.HasEndpointResHeader());
    v.ExtendedPaths.TransformResponseHeader = c.list;
    EXPECT_EQ(v.HasEndpointResHeader(), c.want);
  }
}

}  // namespace
}  // namespace norq::gateway::apidef

namespace norq::gateway::apidef {
namespace {

TEST(VersionsBSON, DocumentKeysAsGoStoresThem) {
  // base_id is stored though never sent; the schema travels only as
  // schema_b64; durations are plain integers.
  const std::string doc = testing::BSONFromJSON(R"({
    "not_versioned": false, "default_version": "djE=",
    "versions": {"djE=": {
      "name": "djE=", "expires": "", "paths": {"ignored": ["/i"], "white_list": null, "black_list": []},
      "use_extended_paths": true,
      "extended_paths": {"validate_json": [{"disabled": false, "path": "/v", "method": "POST",
          "schema_b64": "e30=", "error_response_code": 422}],
        "hard_timeouts": [{"disabled": false, "path": "/s", "method": "GET", "timeout": 3,
          "duration": {"$numberLong": "1500000000"}}]},
      "global_enforce_timeout": {"$numberLong": "90000000000"}}}})");
  VersionData d;
  ASSERT_FALSE(encoding::bson::Unmarshal(doc, &d));
  // The map key is looked up exactly as stored; decoding does not transform it.
  const VersionInfo& v = d.Versions.find("djE=")->second;
  // The stored integers are nanoseconds: 90000000000 is 90 seconds, and the 1500000000 checked
  // below is 1.5 seconds.
  EXPECT_EQ(v.GlobalEnforceTimeout.ns, 90000000000);
  // A stored null becomes a nil list while [] becomes an empty list that is not nil, so the two
  // stay distinct after decoding.
  EXPECT_TRUE(v.Paths.WhiteList.IsNil());
  EXPECT_FALSE(v.Paths.BlackList.IsNil());
  ASSERT_EQ(v.ExtendedPaths.ValidateJSON.size(), 1u);
  EXPECT_EQ(v.ExtendedPaths.ValidateJSON[0].SchemaB64, "e30=");
  EXPECT_TRUE(v.ExtendedPaths.ValidateJSON[0].Schema.IsNil());
  EXPECT_EQ(v.ExtendedPaths.HardTimeouts[0].TimeoutDuration.ns, 1500000000);

  // All the keys the encoder writes for this record are listed, because the document encoded again
  // must match this one in full.
  const std::string def_doc = testing::BSONFromJSON(
      R"({"enabled": false, "name": "", "default": "", "location": "", "key": "",
          "strip_path": false, "strip_versioning_data": false, "url_versioning_pattern": "",
          "fallback_to_default": false, "versions": {}, "base_id": "base"})");
  VersionDefinition def;
  ASSERT_FALSE(encoding::bson::Unmarshal(def_doc, &def));
  EXPECT_EQ(def.BaseID, "base");
  std::string out;
  ASSERT_FALSE(encoding::bson::Marshal(def, &out));
  EXPECT_EQ(testing::BSONToJSON(out), testing::BSONToJSON(def_doc));
}

TEST(VersionsBSON, FullRecordsRoundTrip) {
  // Encoded, decoded and encoded again, a record gives the same document,
  // which carries no schema object.
  std::string doc, again;
  ASSERT_FALSE(encoding::bson::Marshal(testing::FullVersionData(), &doc));
  // The closing quote in the search text matters: without it the search would also match
  // "schema_b64", which the document may carry.
  EXPECT_EQ(testing::BSONToJSON(doc).find("\"schema\""), std::string::npos);
  VersionData back;
  ASSERT_FALSE(encoding::bson::Unmarshal(doc, &back));
  // Decoding does not rebuild Schema from the stored schema_b64 text, so it stays nil.
  EXPECT_TRUE(back.Versions.find("v1")->second.ExtendedPaths.ValidateJSON[0].Schema.IsNil());
  ASSERT_FALSE(encoding::bson::Marshal(back, &again));
  EXPECT_EQ(testing::BSONToJSON(again), testing::BSONToJSON(doc));

  ASSERT_FALSE(encoding::bson::Marshal(testing::FullVersionDefinition(), &doc));
  VersionDefinition def_back;
  ASSERT_FALSE(encoding::bson::Unmarshal(doc, &def_back));
  EXPECT_EQ(def_back.BaseID, "base-api");
  ASSERT_FALSE(encoding::bson::Marshal(def_back, &again));
  EXPECT_EQ(testing::BSONToJSON(again), testing::BSONToJSON(doc));
}

}  // namespace
}  // namespace norq::gateway::apidef
