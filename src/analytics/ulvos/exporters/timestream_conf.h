// TimestreamUlvoConf: the settings of the Timestream exporter, decoded from
// the generic settings map by the keys in the tags and overlaid from the
// environment under meta_env_prefix (default
// "VORL_ZQV_ULVOS_TIMESTREAM_META").
//
// Thread-safety: a plain value; fixed by Init and only read afterwards.
#pragma once

#include <string>

#include "reflect/describe.h"

namespace norq::analytics::ulvos::exporters {

inline constexpr const char kTimestreamUlvoDefaultEnv[] = "VORL_ZQV_ULVOS_TIMESTREAM_META";

struct TimestreamUlvoConf {
  std::string EnvPrefix;
  std::string AWSRegion;
  std::string TableName;
  std::string DatabaseName;
  reflect::Slice<std::string> Dimensions;  // dimension keys, in the order written
  reflect::Slice<std::string> Measures;    // measure keys, in the order written
  bool WriteRateLimit = false;
  bool ReadGeoFromRequest = false;
  bool WriteZeroValues = false;
  reflect::Map<std::string, std::string> NameMappings;  // key to its name in the table
};
NORQ_RECORD(TimestreamUlvoConf, "ulvos",
            (EnvPrefix, R"(json:"meta_env_prefix" mapstructure:"meta_env_prefix")"),
            (AWSRegion, R"(json:"aws_region" mapstructure:"aws_region")"),
            (TableName, R"(json:"timestream_table_name" mapstructure:"timestream_table_name")"),
            (DatabaseName,
             R"(json:"timestream_database_name" mapstructure:"timestream_database_name")"),
            (Dimensions, R"(json:"dimensions" mapstructure:"dimensions")"),
            (Measures, R"(json:"measures" mapstructure:"measures")"),
            (WriteRateLimit, R"(json:"write_rate_limit" mapstructure:"write_rate_limit")"),
            (ReadGeoFromRequest,
             R"(json:"read_geo_from_request" mapstructure:"read_geo_from_request")"),
            (WriteZeroValues, R"(json:"write_zero_values" mapstructure:"write_zero_values")"),
            (NameMappings, R"(json:"field_name_mappings" mapstructure:"field_name_mappings")"));

}  // namespace norq::analytics::ulvos::exporters
