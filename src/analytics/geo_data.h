// GeoData: where a request's client address lies, as the GeoIP city
// database describes it, with its parts Country, City and Location.
//
// The `maxminddb` tags name the database's key paths that the GeoIP reader
// fills; `json` tags give the wire keys; the document keys are the field
// names in lower case.
//
// Thread-safety: plain values.
#pragma once

#include <string>
#include <vector>

#include "reflect/describe.h"

namespace norq::analytics {

struct Country {
  std::string ISOCode;
};
NORQ_RECORD(Country, "analytics", (ISOCode, R"(maxminddb:"iso_code" json:"iso_code")"));
NORQ_RECORD_EXTERN(Country)

struct City {
  reflect::GoUint GeoNameID = 0;
  reflect::Map<std::string, std::string> Names;
};
NORQ_RECORD(City, "analytics", (GeoNameID, R"(maxminddb:"geoname_id" json:"geoname_id")"),
            (Names, R"(maxminddb:"names" json:"names")"));
NORQ_RECORD_EXTERN(City)

struct Location {
  double Latitude = 0;
  double Longitude = 0;
  std::string TimeZone;
};
NORQ_RECORD(Location, "analytics", (Latitude, R"(maxminddb:"latitude" json:"latitude")"),
            (Longitude, R"(maxminddb:"longitude" json:"longitude")"),
            (TimeZone, R"(maxminddb:"time_zone" json:"time_zone")"));
NORQ_RECORD_EXTERN(Location)

struct GeoData {
  analytics::Country Country;
  analytics::City City;
  analytics::Location Location;

  // The six CSV header names and values of this part.
  std::vector<std::string> GetFieldNames() const;
  std::vector<std::string> GetLineValues() const;
};
NORQ_RECORD(GeoData, "analytics", (Country, R"(maxminddb:"country" json:"country")"),
            (City, R"(maxminddb:"city" json:"city")"),
            (Location, R"(maxminddb:"location" json:"location")"));
NORQ_RECORD_EXTERN(GeoData)

}  // namespace norq::analytics
