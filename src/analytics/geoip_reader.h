// GeoIPReader: a reader of GeoIP city databases in the MaxMind DB format
// (over libmaxminddb), and GeoIPLookup, which turns a textual client
// address into the GeoData that the database holds for it.
//
// Thread-safety: a reader is immutable once opened; Lookup may be called
// from any number of threads at once. The reader must outlive every call.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "analytics/geo_data.h"
#include "base/error.h"

namespace norq::analytics {

class GeoIPReader {
 public:
  // Opens the database file at path (memory-mapped).
  static base::Error Open(const std::string& path, std::unique_ptr<GeoIPReader>* out);
  ~GeoIPReader();
  GeoIPReader(const GeoIPReader&) = delete;
  GeoIPReader& operator=(const GeoIPReader&) = delete;

  // Decodes the entry of the 16-byte address (an IPv4 address in its
  // IPv4-mapped form) into *out through the key paths of GeoData's
  // `maxminddb` tags. An address the database does not hold leaves *out
  // untouched and is no error.
  base::Error Lookup(const std::array<uint8_t, 16>& ip, GeoData* out) const;

 private:
  GeoIPReader();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The GeoData of ipStr: nothing for an empty address; "invalid IP address
// %q" for a text that is not an IPv4 or IPv6 address; "geoIPDB lookup of %q
// failed: %v" when the reader fails.
base::Error GeoIPLookup(const std::string& ipStr, const GeoIPReader& reader,
                        std::optional<GeoData>* out);

}  // namespace norq::analytics
