// LegacyAnalyticsRecord: the older form of one gateway analytics record,
// with its location, network and latency parts. An element of an analytics
// array that carries "OrgID" instead of "org_id" is read into it and then
// copied into the current analytics record. Its JSON keys are the Go field
// names.
//
// Thread-safety: plain values.
#pragma once

#include <cstdint>
#include <string>

#include "base/time.h"
#include "reflect/describe.h"

namespace norq::models {

// Go's time.Month: 1 (January) to 12, written in JSON as its number.
enum class Month : reflect::GoInt {};
NORQ_NAMED(Month, "time", "Month");

struct Country {
  std::string ISOCode;
};
NORQ_RECORD(Country, "models", (ISOCode, ""));
NORQ_RECORD_EXTERN(Country)

struct City {
  reflect::GoUint GeoNameID = 0;
  reflect::Map<std::string, std::string> Names;
};
NORQ_RECORD(City, "models", (GeoNameID, ""), (Names, ""));
NORQ_RECORD_EXTERN(City)

struct Location {
  double Latitude = 0;
  double Longitude = 0;
  std::string TimeZone;
};
NORQ_RECORD(Location, "models", (Latitude, ""), (Longitude, ""), (TimeZone, ""));
NORQ_RECORD_EXTERN(Location)

struct GeoData {
  models::Country Country;
  models::City City;
  models::Location Location;
};
NORQ_RECORD(GeoData, "models", (Country, ""), (City, ""), (Location, ""));
NORQ_RECORD_EXTERN(GeoData)

struct NetworkStats {
  int64_t OpenConnections = 0;
  int64_t ClosedConnection = 0;
  int64_t BytesIn = 0;
  int64_t BytesOut = 0;
};
NORQ_RECORD(NetworkStats, "models", (OpenConnections, ""), (ClosedConnection, ""), (BytesIn, ""),
            (BytesOut, ""));
NORQ_RECORD_EXTERN(NetworkStats)

struct Latency {
  int64_t Total = 0;
  int64_t Upstream = 0;
};
NORQ_RECORD(Latency, "models", (Total, ""), (Upstream, ""));
NORQ_RECORD_EXTERN(Latency)

struct LegacyAnalyticsRecord {
  std::string Method;
  std::string Host;
  std::string Path;
  std::string RawPath;
  int64_t ContentLength = 0;
  std::string UserAgent;
  reflect::GoInt Day = 0;
  models::Month Month{};
  reflect::GoInt Year = 0;
  reflect::GoInt Hour = 0;
  reflect::GoInt ResponseCode = 0;
  std::string APIKey;
  base::Time TimeStamp;
  std::string APIVersion;
  std::string APIName;
  std::string APIID;
  std::string OrgID;
  std::string OauthID;
  int64_t RequestTime = 0;
  std::string RawRequest;
  std::string RawResponse;
  std::string IPAddress;
  GeoData Geo;
  NetworkStats Network;
  models::Latency Latency;
  reflect::Slice<std::string> Tags;
  std::string Alias;
  bool TrackPath = false;
  base::Time ExpireAt;
  std::string ApiSchema;
};
NORQ_RECORD(LegacyAnalyticsRecord, "models", (Method, ""), (Host, ""), (Path, ""), (RawPath, ""),
            (ContentLength, ""), (UserAgent, ""), (Day, ""), (Month, ""), (Year, ""), (Hour, ""),
            (ResponseCode, ""), (APIKey, ""), (TimeStamp, ""), (APIVersion, ""), (APIName, ""),
            (APIID, ""), (OrgID, ""), (OauthID, ""), (RequestTime, ""), (RawRequest, ""),
            (RawResponse, ""), (IPAddress, ""), (Geo, ""), (Network, ""), (Latency, ""), (Tags, ""),
            (Alias, ""), (TrackPath, ""), (ExpireAt, ""), (ApiSchema, ""));
NORQ_RECORD_EXTERN(LegacyAnalyticsRecord)

}  // namespace norq::models
