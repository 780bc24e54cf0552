// The CSV header and line of a record and of its parts. Values are neither
// quoted nor escaped here: that is the CSV writer's business.
#include <string>
#include <vector>

#include "analytics/analytics_record.h"
#include "analytics/geo_data.h"
#include "analytics/network_stats.h"
#include "base/gofmt.h"
#include "base/strconv.h"

namespace norq::analytics {

namespace {

// Go's time.Month.String().
std::string MonthText(int64_t month) {
  // Listed in calendar order, because the lookup below uses the month number less one as the
  // index.
  static const char* const kNames[] = {"January",   "February", "March",    "April",
                                       "May",       "June",     "July",     "August",
                                       "September", "October",  "November", "December"};
  // Month 12 reads kNames[11]. A number outside 1 to 12, such as the 0 of a record that never had
  // its date set, must not reach the array; it yields "%!Month(0)" instead, so the column still
  // holds a value.
  if (month >= 1 && month <= 12) return kNames[month - 1];
  return "%!Month(" + base::Itoa(month) + ")";
}

// Puts sep before each item but the first, so an empty or nil slice gives an empty string and one
// item gives no separator.
std::string Join(const reflect::Slice<std::string>& items, const char* sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += items[i];
  }
  return out;
}

// The forwarding reference lets the getters' temporary vectors be passed straight in; their
// strings are copied, not moved.
template <class V>
void Append(std::vector<std::string>* out, V&& more) {
  out->insert(out->end(), more.begin(), more.end());
}

}  // namespace

std::vector<std::string> GeoData::GetFieldNames() const {
  // Header and line are matched by position alone, so these six names must keep the order of the
  // values in GeoData::GetLineValues.
  return {"GeoData.Country.ISOCode",   "GeoData.City.GeoNameID",     "GeoData.City.Names",
          "GeoData.Location.Latitude", "GeoData.Location.Longitude", "GeoData.Location.TimeZone"};
}

std::vector<std::string> GeoData::GetLineValues() const {
  std::string names;
  // Packs the whole map into one cell, in the map's iteration order: de and en entries for London
  // become "de:London;en:London". The first piece always contains a colon, so names is non-empty
  // from the second entry on and the separator is never missed.
  for (const auto& [code, name] : City.Names) {
    names += names.empty() ? code + ":" + name : ";" + code + ":" + name;
  }
  return {Country.ISOCode,
          base::Sprintf("%d", City.GeoNameID),
          names,
          base::Sprintf("%v", Location.Latitude),
          base::Sprintf("%v", Location.Longitude),
          Location.TimeZone};
}

std::vector<std::string> NetworkStats::GetFieldNames() const {
  return {"NetworkStats.OpenConnections", "NetworkStats.ClosedConnection", "NetworkStats.BytesIn",
          "NetworkStats.BytesOut"};
}

std::vector<std::string> NetworkStats::GetLineValues() const {
  return {base::Itoa(OpenConnections), base::Itoa(ClosedConnection), base::Itoa(BytesIn),
          base::Itoa(BytesOut)};
}

std::vector<std::string> Latency::GetFieldNames() const {
  return {"Latency.Total", "Latency.Upstream", "Latency.Gateway"};
}

std::vector<std::string> Latency::GetLineValues() const {
  return {base::Itoa(Total), base::Itoa(Upstream), base::Itoa(Gateway)};
}

std::vector<std::string> AnalyticsRecord::GetFieldNames() const {
  // The layout is 22 fields of the record itself, 6 of Geo, 4 of Network, 3 of Latency and 7
  // trailing ones, 42 in all. Geo therefore starts at index 22, Network at 28, Latency at 32 and
  // Tags at 35. A column added here needs its value at the same place in GetLineValues.
  std::vector<std::string> out = {
      "Method",      "Host",       "Path",        "RawPath",  "ContentLength", "UserAgent",
      "Day",         "Month",      "Year",        "Hour",     "ResponseCode",  "APIKey",
      "TimeStamp",   "APIVersion", "APIName",     "APIID",    "OrgID",         "OauthID",
      "RequestTime", "RawRequest", "RawResponse", "IPAddress"};
  Append(&out, Geo.GetFieldNames());
  Append(&out, Network.GetFieldNames());
  Append(&out, Latency.GetFieldNames());
  for (const char* n :
       {"Tags", "Alias", "TrackPath", "ExpireAt", "ApiSchema", "OriginalPath", "ListenPath"}) {
    out.emplace_back(n);
  }
  return out;
}

std::vector<std::string> AnalyticsRecord::GetLineValues() const {
  // Month is the one date part written as a word; Day, Year and Hour stay numbers.
  std::vector<std::string> out = {Method,
                                  Host,
                                  Path,
                                  RawPath,
                                  base::Itoa(ContentLength),
                                  UserAgent,
                                  base::Itoa(Day),
                                  MonthText(Month),
                                  base::Itoa(Year),
                                  base::Itoa(Hour),
                                  base::Itoa(ResponseCode),
                                  APIKey,
                                  TimeStamp.String(),
                                  APIVersion,
                                  APIName,
                                  APIID,
                                  OrgID,
                                  OauthID,
                                  base::Itoa(RequestTime),
                                  RawRequest,
                                  RawResponse,
                                  IPAddress};
  // The parts must be appended in the same order as their names in GetFieldNames, or every later
  // value lands under the wrong header.
  Append(&out, Geo.GetLineValues());
  Append(&out, Network.GetLineValues());
  Append(&out, Latency.GetLineValues());
  // All tags share one cell, which keeps the line at 42 values however many tags the record has.
  out.push_back(Join(Tags, ";"));
  out.push_back(Alias);
  out.push_back(TrackPath ? "true" : "false");
  out.push_back(ExpireAt.String());
  out.push_back(ApiSchema);
  out.push_back(OriginalPath);
  out.push_back(ListenPath);
  return out;
}

}  // namespace norq::analytics
