// SQLAggregateUlvoConf: the settings of the SQL aggregate writers, the
// SQL part of SQLConf at the same level followed by the roll-up and index
// settings.
//
// Thread-safety: a plain value.
#pragma once

#include <string>

#include "analytics/ulvos/sqldb/sql_conf.h"
#include "reflect/describe.h"

namespace norq::analytics::ulvos::sqldb {

struct SQLAggregateUlvoConf {
  sqldb::SQLConf SQLConf;
  std::string EnvPrefix;
  bool TrackAllPaths = false;
  reflect::Slice<std::string> IgnoreTagPrefixList;
  reflect::GoInt ThresholdLenTagList = 0;
  bool StoreAnalyticsPerMinute = false;
  reflect::Slice<std::string> IgnoreAggregationsList;
  bool OmitIndexCreation = false;
};
NORQ_RECORD(
    SQLAggregateUlvoConf, "ulvos", (SQLConf, R"(mapstructure:",squash")", Embedded),
    (EnvPrefix, R"(json:"meta_env_prefix" mapstructure:"meta_env_prefix")"),
    (TrackAllPaths, R"(json:"track_all_paths" mapstructure:"track_all_paths")"),
    (IgnoreTagPrefixList, R"(json:"ignore_tag_prefix_list" mapstructure:"ignore_tag_prefix_list")"),
    (ThresholdLenTagList, R"(json:"threshold_len_tag_list" mapstructure:"threshold_len_tag_list")"),
    (StoreAnalyticsPerMinute,
     R"(json:"store_analytics_per_minute" mapstructure:"store_analytics_per_minute")"),
    (IgnoreAggregationsList, R"(json:"ignore_aggregations" mapstructure:"ignore_aggregations")"),
    (OmitIndexCreation, R"(json:"omit_index_creation" mapstructure:"omit_index_creation")"));
NORQ_RECORD_EXTERN(SQLAggregateUlvoConf)

}  // namespace norq::analytics::ulvos::sqldb
