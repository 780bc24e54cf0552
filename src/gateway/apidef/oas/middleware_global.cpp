/*
 * Converts the API-wide middleware block to and from the classic definition and writes its JSON.
 * Fill and ExtractTo walk the same settings in opposite directions: most go through a block of
 * their own, the global headers through the API's main version, and the skip flags straight to the
 * definition. Each plugin stage has a list and an older singular block; Fill leaves only the list,
 * ExtractTo consumes the singular block, and MarshalJSON writes either one under the list's key.
 */
#include "gateway/apidef/oas/middleware_global.h"

#include "gateway/apidef/oas/json_object.h"
#include "gateway/apidef/oas/main_version.h"
#include "gateway/apidef/oas/oas_frame.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(Global)

namespace {

using ClassicPlugins = reflect::Slice<apidef::MiddlewareDefinition>;

// One stage's list from the classic list: kept as it is when the classic
// list is empty, and never left as an empty list.
void fillStagePlugins(CustomPlugins& plugins, const ClassicPlugins& classic) {
  plugins.Fill(classic);
  // extractStagePlugins asks whether the list is nil, not whether it is empty. An empty list left
  // here would therefore count as present and win over a singular block.
  if (plugins.empty()) plugins.SetNil();
}

// The list form wins, even when empty; the singular block serves only
// where there is no list, and is gone afterwards.
template <class Singular>
void extractStagePlugins(const CustomPlugins& plugins, reflect::Ptr<Singular>& singular,
                         apidef::APIDefinition* api, ClassicPlugins* classic) {
  // With an empty but non-nil list and a singular block that is set, the classic list is taken
  // from the empty list and the singular block is ignored.
  if (!plugins.IsNil()) {
    *classic = toMiddlewareDefinitions(plugins);
  } else {
    extractBlock(singular, [&](const Singular& s) { s.ExtractTo(api); });
  }
  // The block is dropped even when the list won. A second extraction of the same Global no longer
  // sees it, which is why the plugin extractors are not const.
  singular.reset();
}

// Picks the list to write for one stage: that of the singular block if there is one, otherwise the
// stage's own. The result refers into one of the arguments, so it is valid only as long as they
// are.
template <class Singular>
const CustomPlugins& writtenPlugins(const reflect::Ptr<Singular>& singular,
                                    const CustomPlugins& plugins) {
  return singular ? singular->Plugins : plugins;
}

// Packs the main version's global header settings into the form that TransformHeaders::Fill takes,
// so that one block type serves both requests and responses.
apidef::HeaderInjectionMeta globalHeaders(const apidef::VersionInfo& v, bool response) {
  apidef::HeaderInjectionMeta meta;
  meta.Disabled = response ? v.GlobalResponseHeadersDisabled : v.GlobalHeadersDisabled;
  meta.AddHeaders = response ? v.GlobalResponseHeaders : v.GlobalHeaders;
  meta.DeleteHeaders = response ? v.GlobalResponseHeadersRemove : v.GlobalHeadersRemove;
  return meta;
}

}  // namespace

void Global::Fill(const apidef::APIDefinition& api) {
  fillBlock(PluginConfig, [&](oas::PluginConfig& p) { p.Fill(api); });
  // Members such as CORS and Cache bear the names of their types and hide them inside the class,
  // so the types are written with oas:: here.
  fillBlock(CORS, [&](oas::CORS& c) { c.Fill(api.CORS); });
  fillStagePlugins(PrePlugins, api.CustomMiddleware.Pre);
  // writtenPlugins prefers the singular block, so one left over here would hide the list just
  // filled when the block is written as JSON.
  PrePlugin.reset();
  fillStagePlugins(PostAuthenticationPlugins, api.CustomMiddleware.PostKeyAuth);
  PostAuthenticationPlugin.reset();
  fillStagePlugins(PostPlugins, api.CustomMiddleware.Post);
  PostPlugin.reset();
  fillBlock(Cache, [&](oas::Cache& c) { c.Fill(api.CacheOptions); });
  fillStagePlugins(ResponsePlugins, api.CustomMiddleware.Response);
  ResponsePlugin.reset();

  // Without a main version the header blocks are filled from a default one, so they do not keep
  // headers from an earlier fill. The reference may point to zero, which must therefore outlive
  // both calls below.
  const apidef::VersionInfo zero;
  const apidef::VersionInfo* main = mainVersion(api);
  const apidef::VersionInfo& version = main ? *main : zero;
  fillBlock(TransformRequestHeaders,
            [&](TransformHeaders& t) { t.Fill(globalHeaders(version, false)); });
  fillBlock(TransformResponseHeaders,
            [&](TransformHeaders& t) { t.Fill(globalHeaders(version, true)); });

  // IgnoreCase is kept only while it is enabled; the block is allocated just to let its own Fill
  // read the setting, then dropped if that is off.
  if (!IgnoreCase) IgnoreCase.Allocate();
  IgnoreCase->Fill(api);
  if (!IgnoreCase->Enabled) IgnoreCase.reset();

  fillContextVariables(api);
  fillTrafficLogs(api);
  fillRequestSizeLimit(api);

  SkipRateLimit = api.DisableRateLimit;
  SkipQuota = api.DisableQuota;
  SkipQuotaReset = api.DontSetQuotasOnCreate;
}

// Changes the receiver as well as api, because the plugin steps reset the singular blocks.
void Global::ExtractTo(apidef::APIDefinition* api) {
  extractBlock(PluginConfig, [&](const oas::PluginConfig& p) { p.ExtractTo(api); });
  extractBlock(CORS, [&](const oas::CORS& c) { c.ExtractTo(&api->CORS); });
  extractPrePluginsTo(api);
  extractPostAuthenticationPluginsTo(api);
  extractPostPluginsTo(api);
  extractBlock(Cache, [&](const oas::Cache& c) { c.ExtractTo(&api->CacheOptions); });
  extractResponsePluginsTo(api);
  extractIgnoreCase(api);
  extractContextVariablesTo(api);
  extractTrafficLogsTo(api);

  // Both header blocks are extracted into locals first, as their settings belong in separate
  // fields of the main version and not in a record of their own.
  apidef::HeaderInjectionMeta request, response;
  extractBlock(TransformRequestHeaders, [&](const TransformHeaders& t) { t.ExtractTo(&request); });
  extractBlock(TransformResponseHeaders,
               [&](const TransformHeaders& t) { t.ExtractTo(&response); });
  // The six header fields are assigned whether or not a block was present, so global headers that
  // the main version held before are replaced, not merged.
  apidef::VersionInfo& main = ensureMainVersion(api);
  main.GlobalHeadersDisabled = request.Disabled;
  main.GlobalHeaders = std::move(request.AddHeaders);
  main.GlobalHeadersRemove = std::move(request.DeleteHeaders);
  main.GlobalResponseHeadersDisabled = response.Disabled;
  main.GlobalResponseHeaders = std::move(response.AddHeaders);
  main.GlobalResponseHeadersRemove = std::move(response.DeleteHeaders);

  extractRequestSizeLimitTo(api);

  api->DisableRateLimit = SkipRateLimit;
  api->DisableQuota = SkipQuota;
  api->DontSetQuotasOnCreate = SkipQuotaReset;
}

// Written by hand because a stage's singular block has to appear under the key of the list. Absent
// blocks, empty plugin lists and skip flags that are false are left out.
base::Error Global::MarshalJSON(std::string* out) const {
  JSONObject o;
  auto putPlugins = [&](std::string_view key, const CustomPlugins& plugins) {
    if (!plugins.empty()) o.Put(key, plugins);
  };
  if (PluginConfig) o.Put("pluginConfig", PluginConfig);
  if (CORS) o.Put("cors", CORS);
  putPlugins("prePlugins", writtenPlugins(PrePlugin, PrePlugins));
  putPlugins("postAuthenticationPlugins",
             writtenPlugins(PostAuthenticationPlugin, PostAuthenticationPlugins));
  putPlugins("postPlugins", writtenPlugins(PostPlugin, PostPlugins));
  putPlugins("responsePlugins", writtenPlugins(ResponsePlugin, ResponsePlugins));
  if (Cache) o.Put("cache", Cache);
  if (TransformRequestHeaders) o.Put("transformRequestHeaders", TransformRequestHeaders);
  if (TransformResponseHeaders) o.Put("transformResponseHeaders", TransformResponseHeaders);
  if (ContextVariables) o.Put("contextVariables", ContextVariables);
  if (TrafficLogs) o.Put("trafficLogs", TrafficLogs);
  if (RequestSizeLimit) o.Put("requestSizeLimit", RequestSizeLimit);
  if (IgnoreCase) o.Put("ignoreCase", IgnoreCase);
  if (SkipRateLimit) o.Put("skipRateLimit", SkipRateLimit);
  if (SkipQuota) o.Put("skipQuota", SkipQuota);
  if (SkipQuotaReset) o.Put("skipQuotaReset", SkipQuotaReset);
  return o.Finish(out);
}

void Global::fillContextVariables(const apidef::APIDefinition& api) {
  fillBlock(ContextVariables, [&](oas::ContextVariables& c) { c.Fill(api); });
}

void Global::fillTrafficLogs(const apidef::APIDefinition& api) {
  fillBlock(TrafficLogs, [&](oas::TrafficLogs& t) { t.Fill(api); });
}

void Global::fillRequestSizeLimit(const apidef::APIDefinition& api) {
  fillBlock(RequestSizeLimit, [&](GlobalRequestSizeLimit& r) { r.Fill(api); });
}

void Global::extractContextVariablesTo(apidef::APIDefinition* api) const {
  extractBlock(ContextVariables, [&](const oas::ContextVariables& c) { c.ExtractTo(api); });
}

void Global::extractTrafficLogsTo(apidef::APIDefinition* api) const {
  extractBlock(TrafficLogs, [&](const oas::TrafficLogs& t) { t.ExtractTo(api); });
}

void Global::extractRequestSizeLimitTo(apidef::APIDefinition* api) const {
  extractBlock(RequestSizeLimit, [&](const GlobalRequestSizeLimit& r) { r.ExtractTo(api); });
}

void Global::extractIgnoreCase(apidef::APIDefinition* api) const {
  extractBlock(IgnoreCase, [&](const oas::IgnoreCase& c) { c.ExtractTo(api); });
}

// The four plugin extractors pair a stage's list and singular block with its classic list. The
// classic list is written directly only when the stage has a list; the singular block writes to
// the definition itself.
void Global::extractPrePluginsTo(apidef::APIDefinition* api) {
  extractStagePlugins(PrePlugins, PrePlugin, api, &api->CustomMiddleware.Pre);
}

void Global::extractPostAuthenticationPluginsTo(apidef::APIDefinition* api) {
  extractStagePlugins(PostAuthenticationPlugins, PostAuthenticationPlugin, api,
                      &api->CustomMiddleware.PostKeyAuth);
}

void Global::extractPostPluginsTo(apidef::APIDefinition* api) {
  extractStagePlugins(PostPlugins, PostPlugin, api, &api->CustomMiddleware.Post);
}

void Global::extractResponsePluginsTo(apidef::APIDefinition* api) {
  extractStagePlugins(ResponsePlugins, ResponsePlugin, api, &api->CustomMiddleware.Response);
}

}  // namespace norq::gateway::apidef::oas
