// TrafficLogs: analytics recording of the API (the classic DoNotTrack
// negated), its tag headers, retention period and analytics plugin.
//
// The classic definition has room for one analytics plugin: Fill carries
// it only while it is enabled, and ExtractTo takes the first entry of the
// list and leaves the classic plugin alone when the list is empty.
//
// Thread-safety: plain values; Fill writes the receiver, ExtractTo only
// reads it.
#pragma once

#include <string>

#include "gateway/apidef/oas/middleware_plugins.h"
#include "gateway/apidef/readable_duration.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef {
struct APIDefinition;
}  // namespace norq::gateway::apidef

namespace norq::gateway::apidef::oas {

struct CustomAnalyticsPlugins : reflect::Slice<CustomPlugin> {
  using reflect::Slice<CustomPlugin>::Slice;

  void Fill(const apidef::APIDefinition& api);
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_NAMED(CustomAnalyticsPlugins, "oas", "CustomAnalyticsPlugins");

struct TrafficLogs {
  bool Enabled = false;
  reflect::Slice<std::string> TagHeaders;
  ReadableDuration CustomRetentionPeriod;
  CustomAnalyticsPlugins Plugins;

  void Fill(const apidef::APIDefinition& api);
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(TrafficLogs, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (TagHeaders, R"(bson:"tagHeaders" json:"tagHeaders,omitempty")"),
            (CustomRetentionPeriod,
             R"(bson:"customRetentionPeriod,omitempty" json:"customRetentionPeriod,omitempty")"),
            (Plugins, R"(bson:"plugins,omitempty" json:"plugins,omitempty")"));
NORQ_RECORD_EXTERN(TrafficLogs)

}  // namespace norq::gateway::apidef::oas
