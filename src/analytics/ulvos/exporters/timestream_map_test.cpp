// The record-to-Timestream mapping: which dimensions and measures a record
// yields under the settings, their names and value texts, the raw response
// pieces, the header readers, and the WriteRecords body they end up in.
#include "analytics/ulvos/exporters/timestream_map.h"

#include <gtest/gtest.h>

#include <functional>

#include "analytics/analytics_record.h"
#include "analytics/ulvos/exporters/timestream_client.h"
#include "encoding/json/base64.h"

namespace norq::analytics::ulvos::exporters {
namespace {

// Puts a readable message into the base64 form in which the header readers expect the raw request
// and response.
std::string TsBase64(std::string_view s) {
  std::string out;
  encoding::json::AppendBase64(out, s);
  return out;
}

// Joins the measures as "name=type:value" with spaces between, so one comparison covers selection,
// order, names, types and values. Nothing is escaped; the text is only for comparing.
std::string TsMeasures(const std::vector<TimestreamMeasureValue>& ms) {
  std::string out;
  for (const TimestreamMeasureValue& m : ms) {
    if (!out.empty()) out += " ";
    out += m.Name + "=" + m.Type + ":" + m.Value;
  }
  return out;
}

// The same form for dimensions, with the type taken from DimensionValueType.
std::string TsDimensions(const std::vector<TimestreamDimension>& ds) {
  std::string out;
  for (const TimestreamDimension& d : ds) {
    if (!out.empty()) out += " ";
    out += d.Name + "=" + d.DimensionValueType + ":" + d.Value;
  }
  return out;
}

// Each case lists the measure keys, lets set change fresh settings and a fresh record, and
// compares the joined result with want. A null want marks the raw response case, whose long values
// are checked piece by piece after the table.
TEST(TimestreamMapTest, MeasuresByConditionNameAndOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> measures;
    std::function<void(TimestreamUlvoConf&, AnalyticsRecord&)> set;
    const char* want;
  } cases[] = {
      {"zero numbers and empty texts give nothing",
       {"ResponseCode", "GeoData.Location.Latitude", "GeoData.City.GeoNameID", "UserAgent",
        "ContentLength"},
       [](TimestreamUlvoConf&, AnalyticsRecord&) {},
       ""},
      {"zero numbers with write_zero_values; texts stay absent",
       {"ResponseCode", "GeoData.Location.Latitude", "GeoData.City.GeoNameID", "UserAgent"},
       [](TimestreamUlvoConf& c, AnalyticsRecord&) { c.WriteZeroValues = true; },
       "ResponseCode=BIGINT:0 GeoData.Location.Latitude=DOUBLE:0 GeoData.City.GeoNameID=BIGINT:0"},
      {"every number in the order of the settings",
       {"Latency.Upstream", "Latency.Total", "NetworkStats.BytesOut", "NetworkStats.BytesIn",
        "NetworkStats.ClosedConnection", "NetworkStats.OpenConnections", "RequestTime",
        "ResponseCode", "ContentLength"},
       [](TimestreamUlvoConf&, AnalyticsRecord& r) {
         // Every field gets its own number, so two fields swapped in the mapping would show up in
         // the expected text.
         r.ContentLength = 1;
         r.ResponseCode = 200;
         // Negative numbers are not zero and are written with their sign.
         r.RequestTime = -3;
         // The order is open, closed, bytes in, bytes out, as the expected 4, 5, 6 and 7 show.
         r.Network = {4, 5, 6, 7};
         r.Latency.Total = 8;
         r.Latency.Upstream = 9;
         r.Latency.Gateway = 10;
       },
       "Latency.Upstream=BIGINT:9 Latency.Total=BIGINT:8 NetworkStats.BytesOut=BIGINT:7 "
       "NetworkStats.BytesIn=BIGINT:6 NetworkStats.ClosedConnection=BIGINT:5 "
       "NetworkStats.OpenConnections=BIGINT:4 RequestTime=BIGINT:-3 ResponseCode=BIGINT:200 "
       "ContentLength=BIGINT:1"},
      {"geography: shortest decimals without exponent, unsigned id, sorted city names",
       {"GeoData.Location.Latitude", "GeoData.Location.Longitude", "GeoData.City.GeoNameID",
        "GeoData.City.Names", "GeoData.Country.ISOCode", "GeoData.Location.TimeZone"},
       [](TimestreamUlvoConf&, AnalyticsRecord& r) {
         r.Geo.Location.Latitude = 51.5;
         // Large enough that a general float format would switch to an exponent; the expected text
         // is a 1 with 21 zeros.
         r.Geo.Location.Longitude = 1e21;
         // The largest 64-bit unsigned value; passed through int64_t it would come out as -1.
         r.Geo.City.GeoNameID = 18446744073709551615ULL;
         // Added before "de" but expected after it, so the order has to come from the keys and not
         // from insertion.
         r.Geo.City.Names["en"] = "London";
         r.Geo.City.Names["de"] = "London";
         r.Geo.Country.ISOCode = "GB";
         r.Geo.Location.TimeZone = "Europe/London";
       },
       "GeoData.Location.Latitude=DOUBLE:51.5 "
       "GeoData.Location.Longitude=DOUBLE:1000000000000000000000 "
       "GeoData.City.GeoNameID=BIGINT:18446744073709551615 "
       "GeoData.City.Names=VARCHAR:de:London;en:London GeoData.Country.ISOCode=VARCHAR:GB "
       "GeoData.Location.TimeZone=VARCHAR:Europe/London"},
      {"names mapped; unknown and gateway-latency keys give nothing",
       {"UserAgent", "IPAddress", "Latency.Gateway", "Nonsense", "RawRequest"},
       [](TimestreamUlvoConf& c, AnalyticsRecord& r) {
         // Only two of the listed keys are mapped; RawRequest shows that the others keep their own
         // name.
         c.NameMappings["UserAgent"] = "ua";
         c.NameMappings["IPAddress"] = "ip";
         r.UserAgent = "curl/8";
         r.IPAddress = "10.0.0.1";
         // Expected back unchanged: as a measure the raw request is written in the form the record
         // holds, without decoding.
         r.RawRequest = "R0VU";
         // Not zero, so its absence from the result comes from the key being unknown to the
         // mapping and not from the zero rule.
         r.Latency.Gateway = 10;
       },
       "ua=VARCHAR:curl/8 ip=VARCHAR:10.0.0.1 RawRequest=VARCHAR:R0VU"},
      {"only keys the record does not yield: an empty list",
       {"UserAgent", "RawResponseSize"},
       [](TimestreamUlvoConf&, AnalyticsRecord& r) { r.RawResponse = "AAAA"; },
       ""},
      {"rate-limit headers of the raw response, case of the keys kept",
       {"RateLimit.Limit", "Ratelimit.Remaining", "Ratelimit.Reset"},
       [](TimestreamUlvoConf& c, AnalyticsRecord& r) {
         c.WriteRateLimit = true;
         // One header of each kind: a plain number, a lower-case name with a signed number, where
         // "+99" becomes 99, and "soon", which is no number and gives no measure. The body after
         // the empty line plays no part.
         r.RawResponse = TsBase64(
             "HTTP/1.1 200 OK\r\nX-Ratelimit-Limit: 100\r\nx-ratelimit-remaining: +99\r\n"
             "X-Ratelimit-Reset: soon\r\n\r\nbody");
       },
       "RateLimit.Limit=BIGINT:100 Ratelimit.Remaining=BIGINT:99"},
      {"rate-limit headers of 0 follow the zero condition",
       {"RateLimit.Limit", "Ratelimit.Remaining"},
       [](TimestreamUlvoConf& c, AnalyticsRecord& r) {
         c.WriteRateLimit = true;
         // Both headers are read, but the remaining count of 0 is dropped because WriteZeroValues
         // is still false.
         r.RawResponse = TsBase64(
             "HTTP/1.1 429 Too Many\r\nX-Ratelimit-Limit: 100\r\n"
             "X-Ratelimit-Remaining: 0\r\n\r\n");
       },
       "RateLimit.Limit=BIGINT:100"},
      {"rate-limit headers ignored without write_rate_limit",
       {"RateLimit.Limit"},
       [](TimestreamUlvoConf&, AnalyticsRecord& r) {
         // The head is well formed and has the header, so only the setting can explain the empty
         // result.
         r.RawResponse = TsBase64("HTTP/1.1 200 OK\r\nX-Ratelimit-Limit: 100\r\n\r\n");
       },
       ""},
      {"a raw response that is no HTTP head gives no rate-limit measure",
       {"RateLimit.Limit"},
       [](TimestreamUlvoConf& c, AnalyticsRecord& r) {
         c.WriteRateLimit = true;
         // Without a status line the first header is taken for one. Split at the space, its "100"
         // passes as a three-digit status code, and "X-Ratelimit-Limit:" then fails as a version.
         r.RawResponse = TsBase64("X-Ratelimit-Limit: 100\r\n\r\n");
       },
       ""},
      {"geography from the raw request fills only what is empty",
       {"GeoData.Country.ISOCode", "GeoData.City.Names"},
       [](TimestreamUlvoConf& c, AnalyticsRecord& r) {
         c.ReadGeoFromRequest = true;
         // The record has a city but no country, so the request is read for the country while its
         // "London" must not replace "en:Paris".
         r.Geo.City.Names["en"] = "Paris";
         // "CloudFront" here and "Cloudfront" in the mapping differ in case, which the lookup has
         // to ignore.
         r.RawRequest = TsBase64(
             "GET /x HTTP/1.1\r\nHost: a\r\nCloudFront-Viewer-Country: GB\r\n"
             "Cloudfront-Viewer-City: London\r\n\r\n");
       },
       "GeoData.Country.ISOCode=VARCHAR:GB GeoData.City.Names=VARCHAR:en:Paris"},
      {"geography from the raw request only when asked",
       {"GeoData.Country.ISOCode"},
       [](TimestreamUlvoConf&, AnalyticsRecord& r) {
         r.RawRequest = TsBase64("GET / HTTP/1.1\r\nCloudfront-Viewer-Country: GB\r\n\r\n");
       },
       ""},
      {"raw response pieces of 2048 bytes after the other measures",
       {"RawResponse", "ResponseCode"},
       [](TimestreamUlvoConf&, AnalyticsRecord& r) {
         // Listed after RawResponse but expected ahead of it, since the pieces follow all other
         // measures.
         r.ResponseCode = 200;
         // 2048 + 2048 + 904 = 5000 bytes, so three pieces. A letter for each piece makes a wrong
         // cut visible.
         r.RawResponse = std::string(2048, 'a') + std::string(2048, 'b') + std::string(904, 'c');
       },
       nullptr},
      {"an empty raw response: size 0 whatever write_zero_values says, no pieces",
       {"RawResponse"},
       [](TimestreamUlvoConf& c, AnalyticsRecord&) { c.NameMappings["RawResponseSize"] = "size"; },
       "size=BIGINT:0"},
  };
  for (const Case& c : cases) {
    // Settings and record are made anew for each case, so nothing a case sets reaches the next.
    TimestreamUlvoConf conf;
    conf.Measures = reflect::Slice<std::string>(c.measures);
    AnalyticsRecord r;
    c.set(conf, r);
    const std::vector<TimestreamMeasureValue> got = GetAnalyticsRecordMeasures(conf, r);
    // A null want must not reach the comparison; that case goes on to the piece checks below.
    if (c.want) {
      EXPECT_EQ(TsMeasures(got), c.want) << c.name;
      continue;
    }
    // One response code, one size and three pieces. The assertion ends the test on a wrong count,
    // before got[4] is read.
    ASSERT_EQ(got.size(), 5u) << c.name;
    EXPECT_EQ(TsMeasures({got[0], got[1]}), "ResponseCode=BIGINT:200 RawResponseSize=BIGINT:3");
    const std::pair<const char*, std::string> pieces[] = {{"RawResponse0", std::string(2048, 'a')},
                                                          {"RawResponse1", std::string(2048, 'b')},
                                                          {"RawResponse2", std::string(904, 'c')}};
    for (size_t i = 0; i < 3; ++i) {
      // The first two entries are the response code and the size, so piece i is at i + 2.
      EXPECT_EQ(got[i + 2].Name, pieces[i].first);
      EXPECT_EQ(got[i + 2].Type, "VARCHAR");
      EXPECT_EQ(got[i + 2].Value, pieces[i].second) << pieces[i].first;
    }
  }
}

TEST(TimestreamMapTest, DimensionsAndTheWholeRecord) {
  TimestreamUlvoConf conf;
  // Host and OauthID stay empty in the record and "Unknown" is no dimension, so these three drop
  // out and the other four keep the order given here.
  conf.Dimensions = {"OrgID", "Host", "Path", "Unknown", "Method", "APIKey", "OauthID"};
  conf.Measures = {"ResponseCode"};
  conf.NameMappings["Path"] = "path";
  AnalyticsRecord r;
  r.OrgID = "org1";
  r.Path = "/a b";
  r.Method = "GET";
  r.APIKey = "key";
  r.ResponseCode = 201;
  // A zone one hour from UTC must leave the instant alone: 1700000000 seconds and 123456789
  // nanoseconds run together in the expected Time.
  r.TimeStamp = base::Time::Unix(1700000000, 123456789).In(3600, "CET");
  EXPECT_EQ(TsDimensions(GetAnalyticsRecordDimensions(conf, r)),
            "OrgID=VARCHAR:org1 path=VARCHAR:/a b Method=VARCHAR:GET APIKey=VARCHAR:key");

  const TimestreamRecord rec = MapAnalyticRecord2TimestreamMultimeasureRecord(conf, r);
  EXPECT_EQ(rec.MeasureName, "request_metrics");
  EXPECT_EQ(rec.MeasureValueType, "MULTI");
  EXPECT_EQ(rec.Time, "1700000000123456789");
  EXPECT_EQ(rec.TimeUnit, "NANOSECONDS");
  EXPECT_EQ(TsMeasures(rec.MeasureValues), "ResponseCode=BIGINT:201");

  // The byte form of a WriteRecords call: members by name, texts escaped.
  TimestreamRecord quoted = rec;
  // Dimension 0 is OrgID. The quote and the newline have to be escaped in the body, while "<"
  // stays as it is.
  quoted.Dimensions[0].Value = "o\"<\n";
  // A record without dimensions and measures: both lists must appear as [] and not be left out.
  TimestreamRecord empty;
  empty.MeasureName = "request_metrics";
  empty.MeasureValueType = "MULTI";
  empty.Time = "0";
  empty.TimeUnit = "NANOSECONDS";
  // Members are in byte order at each level, so TableName comes after the whole Records list. The
  // expected text is made of raw strings, where \" and \n are two characters each, as in the body
  // itself.
  EXPECT_EQ(timestreamWriteRecordsBody({"db", "tbl", {quoted, empty}}),
            R"({"DatabaseName":"db","Records":[{"Dimensions":[)"
            R"({"DimensionValueType":"VARCHAR","Name":"OrgID","Value":"o\"<\n"},)"
            R"({"DimensionValueType":"VARCHAR","Name":"path","Value":"/a b"},)"
            R"({"DimensionValueType":"VARCHAR","Name":"Method","Value":"GET"},)"
            R"({"DimensionValueType":"VARCHAR","Name":"APIKey","Value":"key"}],)"
            R"("MeasureName":"request_metrics","MeasureValueType":"MULTI",)"
            R"("MeasureValues":[{"Name":"ResponseCode","Type":"BIGINT","Value":"201"}],)"
            R"("Time":"1700000000123456789","TimeUnit":"NANOSECONDS"},)"
            R"({"Dimensions":[],"MeasureName":"request_metrics","MeasureValueType":"MULTI",)"
            R"("MeasureValues":[],"Time":"0","TimeUnit":"NANOSECONDS"}],"TableName":"tbl"})");
}

// Each case is encoded and given to the request or the response reader. It expects either an exact
// error message or, when error is empty, the value of one header.
TEST(TimestreamMapTest, HeaderReaders) {
  struct Case {
    const char* name;
    bool request;
    std::string raw;    // before base64
    const char* error;  // "" when it reads
    const char* header;
    const char* value;
  } cases[] = {
      {"request", true, "POST /p?q=1 HTTP/1.1\r\nHost: h\r\nX-A:  one \r\nx-a: two\r\n\r\nbody", "",
       "X-A", "one"},
      {"absolute target and bare line ends", true, "GET http://h/p HTTP/1.0\nX-B: b\n\n", "", "x-b",
       "b"},
      {"folded line", true, "GET / HTTP/1.1\r\nX-C: one\r\n  two\r\n\r\n", "", "X-C", "one two"},
      {"missing header is empty", true, "GET / HTTP/1.1\r\n\r\n", "", "X-D", ""},
      {"response", false, "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n\r\n", "",
       "content-type", "text/plain"},
      {"response without reason", false, "HTTP/1.0 204\r\nX-E: e\r\n\r\n", "", "X-E", "e"},
      {"head cut short", true, "GET / HTTP/1.1\r\nHost: h\r\n", "unexpected EOF", nullptr, nullptr},
      {"no version", true, "GET /\r\n\r\n", "malformed HTTP request \"GET /\"", nullptr, nullptr},
      {"bad version", true, "GET / HTTP/11\r\n\r\n", "malformed HTTP version \"HTTP/11\"", nullptr,
       nullptr},
      {"relative target", true, "GET p HTTP/1.1\r\n\r\n", "parse \"p\": invalid URI for request",
       nullptr, nullptr},
      {"line without colon", true, "GET / HTTP/1.1\r\nbroken\r\n\r\n",
       "malformed MIME header line: broken", nullptr, nullptr},
      {"continuation first", false, "HTTP/1.1 200 OK\r\n X: y\r\n\r\n",
       "malformed MIME header initial line:  X: y", nullptr, nullptr},
      {"short status", false, "HTTP/1.1 20 OK\r\n\r\n", "malformed HTTP status code \"20\"",
       nullptr, nullptr},
      {"request read as response", false, "GET / HTTP/1.1\r\n\r\n",
       "malformed HTTP status code \"/\"", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // A new set of headers for each case, since a failed read leaves the object as it was.
    RawHeaders h;
    const std::string raw = TsBase64(c.raw);
    base::Error err =
        c.request ? LoadHeadersFromRawRequest(raw, &h) : LoadHeadersFromRawResponse(raw, &h);
    // Comparing the whole message also pins which check fires first when a head breaks more than
    // one rule.
    EXPECT_EQ(err ? err.Message() : "", c.error) << c.name;
    // The failing cases have a null header, which must not be turned into a string_view for Get.
    if (c.header) {
      EXPECT_EQ(h.Get(c.header), c.value) << c.name;
    }
  }
  RawHeaders h;
  // An error converts to true, so success here means the read failed. This one stops at the base64
  // step, before any HTTP parsing.
  EXPECT_TRUE(LoadHeadersFromRawRequest("not base64!", &h));
  EXPECT_TRUE(LoadHeadersFromRawResponse("", &h));
}

TEST(TimestreamMapTest, MapToVarCharAndMin) {
  EXPECT_EQ(mapToVarChar({}), "");
  EXPECT_EQ(mapToVarChar({{"en", "London"}}), "en:London");
  // Given out of order to show the sorting by key; the non-ASCII value passes through unchanged.
  EXPECT_EQ(mapToVarChar({{"zh-CN", "伦敦"}, {"en", "London"}, {"de", "London"}}),
            "de:London;en:London;zh-CN:伦敦");
  // The smaller value is second here and first in the next line, so both outcomes of the
  // comparison are covered, one of them with a negative number.
  EXPECT_EQ(Min(3, -4), -4);
  EXPECT_EQ(Min(100, 250), 100);
}

}  // namespace
}  // namespace norq::analytics::ulvos::exporters
