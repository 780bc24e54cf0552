// The mapping of one analytics record to one multi-measure Timestream
// record (measure name "request_metrics", time in Unix nanoseconds), with
// the dimensions and measures the settings list, named through their
// field_name_mappings; and the header readers for the raw request and
// response that the rate-limit and geographic measures draw on.
//
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/ulvos/exporters/timestream_conf.h"
#include "analytics/ulvos/exporters/timestream_record.h"
#include "base/error.h"
#include "reflect/map.h"

namespace norq::analytics {
struct AnalyticsRecord;
}

namespace norq::analytics::ulvos::exporters {

inline constexpr const char kTimestreamMeasureName[] = "request_metrics";
// Raw responses are written in pieces of this many bytes, the service's
// limit on one VARCHAR measure value.
inline constexpr size_t kTimestreamRawResponsePiece = 2048;

// The header fields of one HTTP head; names compare without regard to case.
class RawHeaders {
 public:
  void Add(std::string_view name, std::string value);
  // The first value of the field, or "" when there is none.
  std::string Get(std::string_view name) const;

 private:
  std::map<std::string, std::vector<std::string>> fields_;  // lower-cased names
};

TimestreamRecord MapAnalyticRecord2TimestreamMultimeasureRecord(const TimestreamUlvoConf& conf,
                                                                const AnalyticsRecord& record);
std::vector<TimestreamDimension> GetAnalyticsRecordDimensions(const TimestreamUlvoConf& conf,
                                                              const AnalyticsRecord& record);
std::vector<TimestreamMeasureValue> GetAnalyticsRecordMeasures(const TimestreamUlvoConf& conf,
                                                               const AnalyticsRecord& record);

// raw is a base64 text (standard alphabet, padded) of an HTTP/1.x message;
// the header fields of its head, or the error of decoding or parsing it.
base::Error LoadHeadersFromRawRequest(const std::string& raw, RawHeaders* out);
base::Error LoadHeadersFromRawResponse(const std::string& raw, RawHeaders* out);

// "k1:v1;k2:v2" with the keys in byte order; "" for no pairs.
std::string mapToVarChar(const reflect::Map<std::string, std::string>& m);

inline int64_t Min(int64_t a, int64_t b) { return a < b ? a : b; }

}  // namespace norq::analytics::ulvos::exporters
