// Global: the API-wide block of the middleware section: plugins and their
// configuration, CORS, cache, header transforms, traffic logs, size limit,
// context variables, case handling and the rate-limit and quota switches.
//
// Older extensions name a stage's plugins in a singular block
// ("prePlugin": {"plugins": [...]}) instead of the list ("prePlugins").
// The JSON form writes a present singular block's plugins as the list and
// never the singular key; ExtractTo reads the singular block only where
// the list is absent, then removes it, so the extension and the classic
// definition agree afterwards.
//
// Thread-safety: plain values. Fill and ExtractTo change the block (the
// latter removes singular plugin blocks), so one block must not be
// converted by two threads at once nor read during a conversion.
#pragma once

#include <string>

#include "base/error.h"
#include "gateway/apidef/oas/middleware_cache.h"
#include "gateway/apidef/oas/middleware_cors.h"
#include "gateway/apidef/oas/middleware_global_settings.h"
#include "gateway/apidef/oas/middleware_plugins.h"
#include "gateway/apidef/oas/middleware_traffic_logs.h"
#include "gateway/apidef/oas/middleware_transform_headers.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef {
struct APIDefinition;
}  // namespace norq::gateway::apidef

namespace norq::gateway::apidef::oas {

struct Global {
  reflect::Ptr<oas::PluginConfig> PluginConfig;
  reflect::Ptr<oas::CORS> CORS;
  reflect::Ptr<oas::PrePlugin> PrePlugin;
  CustomPlugins PrePlugins;
  reflect::Ptr<oas::PostAuthenticationPlugin> PostAuthenticationPlugin;
  CustomPlugins PostAuthenticationPlugins;
  reflect::Ptr<oas::PostPlugin> PostPlugin;
  CustomPlugins PostPlugins;
  reflect::Ptr<oas::ResponsePlugin> ResponsePlugin;
  CustomPlugins ResponsePlugins;
  reflect::Ptr<oas::Cache> Cache;
  reflect::Ptr<TransformHeaders> TransformRequestHeaders;
  reflect::Ptr<TransformHeaders> TransformResponseHeaders;
  reflect::Ptr<oas::ContextVariables> ContextVariables;
  reflect::Ptr<oas::TrafficLogs> TrafficLogs;
  reflect::Ptr<GlobalRequestSizeLimit> RequestSizeLimit;
  reflect::Ptr<oas::IgnoreCase> IgnoreCase;
  bool SkipRateLimit = false;
  bool SkipQuota = false;
  bool SkipQuotaReset = false;

  void Fill(const apidef::APIDefinition& api);
  void ExtractTo(apidef::APIDefinition* api);

  // The fields in order, the singular plugin blocks folded into the
  // lists; the record itself is not changed.
  base::Error MarshalJSON(std::string* out) const;

  // One stage's plugins into its classic list: the list form when present
  // (even empty), else the singular block's plugins; the singular block is
  // gone afterwards.
  void extractPrePluginsTo(apidef::APIDefinition* api);
  void extractPostAuthenticationPluginsTo(apidef::APIDefinition* api);
  void extractPostPluginsTo(apidef::APIDefinition* api);

 private:
  void fillContextVariables(const apidef::APIDefinition& api);
  void fillTrafficLogs(const apidef::APIDefinition& api);
  void fillRequestSizeLimit(const apidef::APIDefinition& api);
  void extractContextVariablesTo(apidef::APIDefinition* api) const;
  void extractTrafficLogsTo(apidef::APIDefinition* api) const;
  void extractRequestSizeLimitTo(apidef::APIDefinition* api) const;
  void extractIgnoreCase(apidef::APIDefinition* api) const;
  void extractResponsePluginsTo(apidef::APIDefinition* api);
};
NORQ_RECORD(
    Global, "oas", (PluginConfig, R"(bson:"pluginConfig,omitempty" json:"pluginConfig,omitempty")"),
    (CORS, R"(bson:"cors,omitempty" json:"cors,omitempty")"),
    (PrePlugin, R"(bson:"prePlugin,omitempty" json:"prePlugin,omitempty")"),
    (PrePlugins, R"(bson:"prePlugins,omitempty" json:"prePlugins,omitempty")"),
    (PostAuthenticationPlugin,
     R"(bson:"postAuthenticationPlugin,omitempty" json:"postAuthenticationPlugin,omitempty")"),
    (PostAuthenticationPlugins,
     R"(bson:"postAuthenticationPlugins,omitempty" json:"postAuthenticationPlugins,omitempty")"),
    (PostPlugin, R"(bson:"postPlugin,omitempty" json:"postPlugin,omitempty")"),
    (PostPlugins, R"(bson:"postPlugins,omitempty" json:"postPlugins,omitempty")"),
    (ResponsePlugin, R"(bson:"responsePlugin,omitempty" json:"responsePlugin,omitempty")"),
    (ResponsePlugins, R"(bson:"responsePlugins,omitempty" json:"responsePlugins,omitempty")"),
    (Cache, R"(bson:"cache,omitempty" json:"cache,omitempty")"),
    (TransformRequestHeaders,
     R"(bson:"transformRequestHeaders,omitempty" json:"transformRequestHeaders,omitempty")"),
    (TransformResponseHeaders,
     R"(bson:"transformResponseHeaders,omitempty" json:"transformResponseHeaders,omitempty")"),
    (ContextVariables, R"(bson:"contextVariables,omitempty" json:"contextVariables,omitempty")"),
    (TrafficLogs, R"(bson:"trafficLogs,omitempty" json:"trafficLogs,omitempty")"),
    (RequestSizeLimit, R"(bson:"requestSizeLimit,omitempty" json:"requestSizeLimit,omitempty")"),
    (IgnoreCase, R"(bson:"ignoreCase,omitempty" json:"ignoreCase,omitempty")"),
    (SkipRateLimit, R"(bson:"skipRateLimit,omitempty" json:"skipRateLimit,omitempty")"),
    (SkipQuota, R"(bson:"skipQuota,omitempty" json:"skipQuota,omitempty")"),
    (SkipQuotaReset, R"(bson:"skipQuotaReset,omitempty" json:"skipQuotaReset,omitempty")"));
NORQ_RECORD_EXTERN(Global)

}  // namespace norq::gateway::apidef::oas
