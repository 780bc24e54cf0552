// The records of the Timestream write API that the Timestream exporter
// builds: a multi-measure record with its dimensions and measures, the
// WriteRecords input that carries up to 100 of them, and a record the
// service rejected. Plain values; the wire form is written by the client
// (timestream_client.h).
//
// Thread-safety: plain values, no shared state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace norq::analytics::ulvos::exporters {

struct TimestreamDimension {
  std::string Name;
  std::string Value;
  std::string DimensionValueType;  // "VARCHAR"
};

struct TimestreamMeasureValue {
  std::string Name;
  std::string Value;
  std::string Type;  // "BIGINT", "DOUBLE" or "VARCHAR"
};

// MeasureValue and Version are never set by the exporter, so they have no
// member here.
struct TimestreamRecord {
  std::vector<TimestreamDimension> Dimensions;
  std::string MeasureName;
  std::string MeasureValueType;
  std::vector<TimestreamMeasureValue> MeasureValues;
  std::string Time;
  std::string TimeUnit;
};

struct TimestreamWriteRecordsInput {
  std::string DatabaseName;
  std::string TableName;
  std::vector<TimestreamRecord> Records;
};

struct TimestreamRejectedRecord {
  int64_t RecordIndex = 0;
  std::string Reason;
  bool HasExistingVersion = false;
  int64_t ExistingVersion = 0;
};

}  // namespace norq::analytics::ulvos::exporters
