/*
 * Builds fixed sample values for the model tests, made afresh on each call so that a test can
 * change its copy. The API record is assembled in steps: StoredDocument gives a generic document,
 * Document passes it through JSON into an OAS, and FullAPIRecord adds the result to
 * PlainAPIRecord. Tests compare against literals from here, so changing a value can break checks
 * in other test files.
 */
#include "models/testing_values_test.h"

#include <gtest/gtest.h>

#include "encoding/json/encode.h"

namespace norq::models::testing {

base::Time UTC(int64_t y, int mo, int d, int h, int mi, int s, int32_t ns) {
  return base::Time::FromCivil(y, mo, d, h, mi, s, ns, 0, base::Time::Zone::kUTC, "UTC");
}

// Unlike UTC, this keeps the caller's offset, giving fixtures whose times are not in UTC.
base::Time Fixed(int64_t y, int mo, int d, int h, int mi, int s, int32_t ns, int32_t off) {
  return base::Time::FromCivil(y, mo, d, h, mi, s, ns, off, base::Time::Zone::kFixed, "");
}

Dynamic Obj(Dynamic::Object o) { return Dynamic::Of(std::move(o)); }

Dynamic Str(const char* s) { return Dynamic::Of(std::string(s)); }

// Keeps the number as its decimal text, so digits that a double would lose, as in
// 9007199254740993, and spellings such as 0.50 survive until something converts them.
Dynamic Num(const char* s) { return Dynamic::Of(reflect::Number(std::string(s))); }

// An OpenAPI document with the gateway extension, in generic form. Its awkward values are
// deliberate test input: a title with <, & and >, an integer one above 2^53, and a multiple
// written with a trailing zero. StoredRecords looks for the converted forms of both numbers.
persistent::model::DBM StoredDocument() {
  return persistent::model::DBM({
      {"openapi", Str("3.0.3")},
      {"info", Obj({{"title", Str("Pets <&>")}, {"version", Str("1.0.0")}})},
      {"paths",
       Obj({{"/pets",
             Obj({{"get",
                   Obj({{"responses", Obj({{"200", Obj({{"description", Str("ok")}})}})}})}})}})},
      {"components",
       Obj({{"schemas",
             Obj({{"Pet", Obj({{"type", Str("object")},
                               {"properties",
                                Obj({{"id", Obj({{"type", Str("integer")},
                                                 {"maximum", Num("9007199254740993")}})},
                                     {"weight", Obj({{"type", Str("number")},
                                                     {"multipleOf", Num("0.50")}})}})}})}})}})},
      {"x-vorl-api-gateway",
       Obj({{"info", Obj({{"dbId", Str(kRecID)},
                          {"name", Str("pets")},
                          {"state", Obj({{"active", Dynamic::Of(true)}})}})},
            {"server", Obj({{"listenPath",
                             Obj({{"value", Str("/pets/")}, {"strip", Dynamic::Of(true)}})}})}})},
  });
}

// Goes through JSON text so that the document is built by the OAS parser itself. The shared
// pointer keeps the document alive after the local OAS is gone.
std::shared_ptr<const HeldOASDocument> Document() {
  std::string text;
  EXPECT_FALSE(encoding::json::Marshal(StoredDocument(), &text));
  OAS oas;
  EXPECT_FALSE(oas.UnmarshalJSON(text));
  return oas.Document();
}

// A marshalling error fails the calling test but does not stop it; whatever text was written is
// returned.
std::string JSONOf(const OAS& oas) {
  std::string out;
  EXPECT_FALSE(oas.MarshalJSON(&out));
  return out;
}

// Fills only the embedded classic definition, leaving the OAS pointer nil and both owner lists
// empty.
APIDefinition PlainAPIRecord() {
  APIDefinition r;
  r.APIDefinition = gateway::apidef::testing::FullAPIDefinition();
  return r;
}

APIDefinition FullAPIRecord() {
  APIDefinition r = PlainAPIRecord();
  r.OAS = reflect::Ptr<OAS>::Make(OAS(Document()));
  r.UserGroupOwners = {ObjectIDHex(kOwnerA)};
  // Two owners here against one group owner above, so mixing up the two lists would show.
  r.UserOwners = {ObjectIDHex(kOwnerA), ObjectIDHex(kOwnerB)};
  // Nanoseconds down to the last digit and a non-zero offset expose any encoding that drops
  // precision or the zone.
  r.UpdatedAt = reflect::Ptr<base::Time>::Make(Fixed(2024, 3, 1, 10, 30, 45, 123456789, 7200));
  return r;
}

ClientIdP FullClientIdP() {
  ClientIdP c;
  c.Id = ObjectIDHex(kRecID);
  c.ClientIdPID = "idp-1";
  c.OrgID = "org-1";
  c.Name = "Okta <prod>";
  c.Issuer = "https://issuer.example/";
  c.JWKSURI = "https://issuer.example/jwks";
  c.ScopeClaimName = "scp";
  // The keys are listed out of alphabetical order at both levels, so sorted output differs from
  // the order given here. The second API has an empty mapping, which covers that case as well.
  c.APIMappings = {{"api-b", ScopeMapping{{{"write", "pol-w"}, {"read", "pol-r"}}}},
                   {"api-a", ScopeMapping{}}};
  c.DateCreated = UTC(2024, 1, 2, 3, 4, 5, 0);
  c.LastUpdated = Fixed(2024, 1, 2, 3, 4, 5, 500000000, 3600);
  return c;
}

OrgData FullOrgData() { return OrgData{ObjectIDHex(kRecID), true}; }

// IsInactive and PostExpiryAction are left at their defaults, so the JSON form of this policy has
// no post_expiry_action key.
Policy FullPolicy() {
  Policy p;
  p.MID = ObjectIDHex(kRecID);
  p.ID = "pol-1";
  p.Name = "Gold & more";
  p.OrgID = "org-1";
  p.Rate = 100.5;
  p.Per = 60;
  p.QuotaMax = -1;
  p.QuotaRenewalRate = 3600;
  p.ThrottleInterval = 0.25;
  p.ThrottleRetryLimit = 3;
  p.MaxQueryDepth = 5;
  gateway::user::AccessDefinition a;
  a.APIName = "A";
  a.APIID = "api-a";
  a.Versions = {"Default"};
  p.AccessRights = {{"api-a", a}};
  p.HMACEnabled = true;
  p.EnableHTTPSignatureValidation = true;
  p.Active = true;
  p.Tags = {"t1", "t2"};
  p.KeyExpiresIn = 86400;
  p.PostExpiryGracePeriod = 10;
  p.Partitions.Quota = true;
  p.Partitions.PerAPI = true;
  p.LastUpdated = "1700000000";
  // Covers the kinds of free-form value: a string with markup characters, a double, and an object
  // holding a list whose second item is an empty Dynamic.
  p.MetaData = {{"owner", Str("team <a>")},
                {"n", Dynamic::Of(3.0)},
                {"nested", Obj({{"k", Dynamic::Of(Dynamic::List{Dynamic::Of(true), Dynamic()})}})}};
  p.GraphQL = {{"Query", gateway::user::GraphAccessDefinition{}}};
  // Smoothing is nil until Make creates the record, so this must come before the field assignments
  // below.
  p.Smoothing = reflect::Ptr<gateway::apidef::RateLimitSmoothing>::Make();
  p.Smoothing->Enabled = true;
  p.Smoothing->Threshold = 500;
  p.Smoothing->Trigger = 0.8;
  p.Smoothing->Step = 100;
  p.Smoothing->Delay = 30;
  return p;
}

SystemStats FullSystemStats() {
  SystemStats s;
  s.Id = ObjectIDHex(kRecID);
  s.Entity = SystemStatsEntity(kDataplanesGatewaysEntity);
  s.EntryDate = UTC(2024, 5, 6, 0, 0, 0, 0);
  // Written by hand, not derived: it must stay the year and month of EntryDate, here 2024-05-06
  // giving "2024-05". MinActive is not set and keeps its default of 0.
  s.EntryMonth = "2024-05";
  s.LastUpdated = UTC(2024, 5, 6, 12, 0, 0, 1);
  s.Max = 9;
  s.Min = 1;
  s.Avg = 5;
  s.MaxActive = 8;
  s.AvgActive = 4;
  return s;
}

NodeData FullNodeData() {
  NodeData n;
  n.NodeID = "solo-1";
  n.APIKey = "key-1";
  n.GroupID = "group-1";
  n.NodeVersion = "v5.3.0";
  n.NodeIsSegmented = true;
  n.TTL = 10;
  n.Tags = {"edge", "eu"};
  // One passing and one failing check, so that both empty and filled text fields occur.
  n.Health = {{"redis", HealthCheckItem{"pass", "", "datastore", "", "2024-05-06T12:00:00Z"}},
              {"rpc", HealthCheckItem{"fail", "dial <timeout>", "system", "rpc-1", "t"}}};
  // The counts are separate fields and are kept in step with the lists below: two APIs and one
  // policy.
  n.Stats.APIsCount = 2;
  n.Stats.PoliciesCount = 1;
  n.Stats.LoadedAPIs = {LoadedAPIInfo{"api-a"}, LoadedAPIInfo{"api-b"}};
  n.Stats.LoadedPolicies = {LoadedPolicyInfo{"pol-1"}};
  n.HostDetails = models::HostDetails{"gw-1", 4242, "10.0.0.7"};
  return n;
}

LegacyAnalyticsRecord FullLegacyAnalyticsRecord() {
  LegacyAnalyticsRecord r;
  r.Method = "POST";
  r.Host = "api.example";
  r.Path = "/pets/1";
  r.RawPath = "/pets/1?x=<1>";
  r.ContentLength = 1234;
  r.UserAgent = "curl/8.0";
  // Day, Month, Year and Hour repeat parts of TimeStamp below, 6 May 2024 at 12:01:02.3, and have
  // to be changed together with it.
  r.Day = 6;
  r.Month = Month(5);
  r.Year = 2024;
  r.Hour = 12;
  r.ResponseCode = 201;
  r.APIKey = "key-1";
  r.TimeStamp = UTC(2024, 5, 6, 12, 1, 2, 300000000);
  r.APIVersion = "Default";
  r.APIName = "Pets";
  r.APIID = "api-a";
  r.OrgID = "org-1";
  r.OauthID = "client-1";
  r.RequestTime = 42;
  r.RawRequest = "UE9TVA==";
  r.RawResponse = "SFRUUA==";
  r.IPAddress = "192.0.2.1";
  r.Geo.Country.ISOCode = "DE";
  r.Geo.City.GeoNameID = 2950159;
  r.Geo.City.Names = {{"en", "Berlin"}, {"de", "Berlin"}};
  r.Geo.Location = Location{52.52, 13.405, "Europe/Berlin"};
  r.Network = NetworkStats{1, 2, 300, 4000};
  r.Latency = models::Latency{42, 40};
  r.Tags = {"key-1", "org-org-1"};
  r.Alias = "alias-1";
  r.TrackPath = true;
  // Thirty days after TimeStamp, with the fraction of a second dropped: 6 May plus 30 days is 5
  // June.
  r.ExpireAt = UTC(2024, 6, 5, 12, 1, 2, 0);
  return r;
}

}  // namespace norq::models::testing
