/*
 * Builds two fixed analytics records for the tests, one with most groups of fields filled and a
 * sparse one built around its network counters. Each call returns a fresh value, so a test can
 * alter its copy without touching another's. Fields not assigned here keep what AnalyticsRecord
 * starts with.
 */
#include "analytics/testing_records_test.h"

namespace norq::analytics::testing {

AnalyticsRecord FullRecord() {
  AnalyticsRecord r;
  r.id = persistent::model::ObjectIDHex("5e9d9544a1dcd60001d0ed21");
  r.Method = "POST";
  r.Host = "api.example.com";
  // The angle brackets and ampersand, like U+2028 in UserAgent below, are characters that some
  // JSON encoders escape.
  r.Path = "/v1/users/<id>&x";
  r.RawPath = "/v1/users/%3Cid%3E";
  r.ContentLength = 512;
  r.UserAgent = "curl/8.0 \u2028";
  r.Day = 15;
  r.Month = 12;
  r.Year = 2026;
  r.Hour = 10;
  r.ResponseCode = 502;
  r.APIKey = "key-1";
  // The offset is 2 h 30 min, so this instant is 08:07:12.12 UTC; Day, Month, Year and Hour above
  // follow the local reading, 10 o'clock.
  r.TimeStamp = base::Time::FromCivil(2026, 12, 15, 10, 37, 12, 120000000, 2 * 3600 + 30 * 60,
                                      base::Time::Zone::kFixed, "");
  r.APIVersion = "v2";
  r.APIName = "Users";
  r.APIID = "api-1";
  r.OrgID = "5e9d9544a1dcd60001d0ed20";
  r.OauthID = "client-1";
  r.RequestTime = 42;
  r.RawRequest = "R0VUIC8=";
  r.RawResponse = "SFRUUC8xLjE=";
  r.IPAddress = "81.2.69.142";
  r.Geo.Country.ISOCode = "GB";
  r.Geo.City.GeoNameID = 2643743;
  r.Geo.City.Names = {{"en", "London"}, {"de", "London"}, {"ru", "Лондон"}};
  r.Geo.Location = {51.5142, -0.0931, "Europe/London"};
  r.Network = {1, 2, 300, 4000};
  r.Latency = {40, 30, 10};
  r.Tags = {"a.b", "key-123", "org-x"};
  r.Alias = "alice";
  r.TrackPath = true;
  // Thirty calendar days after TimeStamp's date, with the largest nanosecond part that fits below
  // a full second.
  r.ExpireAt =
      base::Time::FromCivil(2027, 1, 14, 10, 37, 12, 999999999, 0, base::Time::Zone::kUTC, "UTC");
  r.ApiSchema = "type Query { users: [User] }";
  r.OriginalPath = "/users";
  r.ListenPath = "/v1/";
  r.GraphQLStats.Variables = R"({"id":1})";
  r.GraphQLStats.RootFields = {"users"};
  r.GraphQLStats.Types = {{"User", {"id", "name"}}, {"Query", {"users"}}};
  GraphError e;
  e.Message = "boom";
  // The list index is a double among strings, as a decoder that reads JSON numbers as doubles
  // would give it.
  e.Path = {reflect::Dynamic::Of(std::string("users")), reflect::Dynamic::Of(0.0),
            reflect::Dynamic::Of(std::string("name"))};
  r.GraphQLStats.Errors = {e};
  r.GraphQLStats.OperationType = GraphQLOperations::OperationQuery;
  r.GraphQLStats.HasErrors = true;
  r.GraphQLStats.IsGraphQL = true;
  r.MCPStats = {true, "tools/call", "tool", "search"};
  r.CollectionName = "never-written";
  return r;
}

AnalyticsRecord NetworkOnlyRecord() {
  AnalyticsRecord r;
  r.ResponseCode = -1;
  r.APIID = "api-2";
  r.OrgID = "org-2";
  r.TimeStamp = base::Time::Unix(1772323200, 0);  // 2026-03-01T00:00:00Z
  r.Network = {3, 1, 10, 20};
  r.Tags = reflect::Slice<std::string>::Empty();
  r.Geo.City.Names = reflect::Map<std::string, std::string>::Empty();
  return r;
}

}  // namespace norq::analytics::testing
