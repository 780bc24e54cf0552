/*
 * Converts custom plugins, stage by stage, along with the driver, bundle and configuration data,
 * between the classic definition and the section records. The four singular stage records share
 * fillStage and extractStage, which build whole lists through toCustomPlugins and
 * toMiddlewareDefinitions; those convert entry by entry with CustomPlugin. Classic switches say
 * disabled where the records say enabled, so the flag is inverted in both directions. The list
 * functions keep nil apart from empty, while the stage functions turn both into nil.
 */
#include "gateway/apidef/oas/middleware_plugins.h"

#include <algorithm>

#include "gateway/apidef/oas/oas_frame.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(CustomPlugin)
NORQ_RECORD_INSTANCE(PrePlugin)
NORQ_RECORD_INSTANCE(PostAuthenticationPlugin)
NORQ_RECORD_INSTANCE(PostPlugin)
NORQ_RECORD_INSTANCE(ResponsePlugin)
NORQ_RECORD_INSTANCE(PluginBundle)
NORQ_RECORD_INSTANCE(PluginConfigData)
NORQ_RECORD_INSTANCE(PluginConfig)

void CustomPlugin::Fill(const apidef::MiddlewareDefinition& classic) {
  Enabled = !classic.Disabled;
  FunctionName = classic.Name;
  Path = classic.Path;
  Code = classic.Code;
  RawBodyOnly = classic.RawBodyOnly;
  RequireSession = classic.RequireSession;
}

void CustomPlugin::ExtractTo(apidef::MiddlewareDefinition* classic) const {
  classic->Disabled = !Enabled;
  classic->Name = FunctionName;
  classic->Path = Path;
  classic->Code = Code;
  classic->RawBodyOnly = RawBodyOnly;
  classic->RequireSession = RequireSession;
  // The record has no field for this name, so a value left from an earlier entry in the slot would
  // otherwise stay beside the new function name.
  classic->RuntimeHandlerName.clear();
}

CustomPlugins toCustomPlugins(const reflect::Slice<apidef::MiddlewareDefinition>& classic) {
  CustomPlugins out;
  if (classic.IsNil()) return out;
  // Makes the list present before the loop, so that an empty classic list gives an empty list and
  // not a nil one.
  out.MakeEmpty();
  for (const apidef::MiddlewareDefinition& d : classic) out.emplace_back().Fill(d);
  return out;
}

reflect::Slice<apidef::MiddlewareDefinition> toMiddlewareDefinitions(const CustomPlugins& plugins) {
  reflect::Slice<apidef::MiddlewareDefinition> out;
  if (plugins.IsNil()) return out;
  out.MakeEmpty();
  for (const CustomPlugin& p : plugins) p.ExtractTo(&out.emplace_back());
  return out;
}

void CustomPlugins::Fill(const reflect::Slice<apidef::MiddlewareDefinition>& classic) {
  if (classic.empty()) return;
  *this = toCustomPlugins(classic);
}

void CustomPlugins::ExtractTo(reflect::Slice<apidef::MiddlewareDefinition>* classic) const {
  // Bounded by both lists, since the classic one is not grown here: 2 plugins into 0 slots give n
  // = 0 and no write.
  const size_t n = std::min(size(), classic->size());
  for (size_t i = 0; i < n; ++i) (*this)[i].ExtractTo(&(*classic)[i]);
}

namespace {

// Unlike CustomPlugins::Fill, clears the list on an empty classic one, so a refilled record does
// not keep the plugins of its earlier fill.
void fillStage(CustomPlugins& plugins,
               const reflect::Slice<apidef::MiddlewareDefinition>& classic) {
  if (classic.empty()) {
    plugins.SetNil();
    return;
  }
  plugins = toCustomPlugins(classic);
}

// Replaces the classic list as a whole, so its old entries go whatever their number; a present but
// empty plugin list gives nil as well.
void extractStage(const CustomPlugins& plugins,
                  reflect::Slice<apidef::MiddlewareDefinition>* classic) {
  if (plugins.empty()) {
    classic->SetNil();
    return;
  }
  *classic = toMiddlewareDefinitions(plugins);
}

}  // namespace

void PrePlugin::Fill(const apidef::APIDefinition& api) {
  fillStage(Plugins, api.CustomMiddleware.Pre);
}
void PrePlugin::ExtractTo(apidef::APIDefinition* api) const {
  extractStage(Plugins, &api->CustomMiddleware.Pre);
}
void PostAuthenticationPlugin::Fill(const apidef::APIDefinition& api) {
  fillStage(Plugins, api.CustomMiddleware.PostKeyAuth);
}
void PostAuthenticationPlugin::ExtractTo(apidef::APIDefinition* api) const {
  extractStage(Plugins, &api->CustomMiddleware.PostKeyAuth);
}
void PostPlugin::Fill(const apidef::APIDefinition& api) {
  fillStage(Plugins, api.CustomMiddleware.Post);
}
void PostPlugin::ExtractTo(apidef::APIDefinition* api) const {
  extractStage(Plugins, &api->CustomMiddleware.Post);
}
void ResponsePlugin::Fill(const apidef::APIDefinition& api) {
  fillStage(Plugins, api.CustomMiddleware.Response);
}
void ResponsePlugin::ExtractTo(apidef::APIDefinition* api) const {
  extractStage(Plugins, &api->CustomMiddleware.Response);
}

void PluginBundle::Fill(const apidef::APIDefinition& api) {
  Enabled = !api.CustomMiddlewareBundleDisabled;
  Path = api.CustomMiddlewareBundle;
}

void PluginBundle::ExtractTo(apidef::APIDefinition* api) const {
  api->CustomMiddlewareBundleDisabled = !Enabled;
  api->CustomMiddlewareBundle = Path;
}

void PluginConfigData::Fill(const apidef::APIDefinition& api) {
  Enabled = !api.ConfigDataDisabled;
  Value = api.ConfigData;
}

void PluginConfigData::ExtractTo(apidef::APIDefinition* api) const {
  api->ConfigDataDisabled = !Enabled;
  api->ConfigData = Value;
}

void PluginConfig::Fill(const apidef::APIDefinition& api) {
  Driver = api.CustomMiddleware.Driver;
  // Disabled with an empty path fills no bundle block, and disabled without a value no data block,
  // leaving only the driver.
  fillBlock(Bundle, [&](PluginBundle& b) { b.Fill(api); });
  fillBlock(Data, [&](PluginConfigData& d) { d.Fill(api); });
}

void PluginConfig::ExtractTo(apidef::APIDefinition* api) const {
  api->CustomMiddleware.Driver = Driver;
  extractBlock(Bundle, [&](const PluginBundle& b) { b.ExtractTo(api); });
  extractBlock(Data, [&](const PluginConfigData& d) { d.ExtractTo(api); });
}

}  // namespace norq::gateway::apidef::oas
