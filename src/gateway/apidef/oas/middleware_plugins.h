// Plugin records of the global middleware: one plugin entry (CustomPlugin)
// and the lists of the four stages (pre, post-authentication, post,
// response), the singular stage records that older extensions carry, and
// the plugin driver, bundle and configuration data (PluginConfig).
//
// The singular forms (PrePlugin and its twins) are read only where the
// list form is absent; Fill never writes them and the JSON form folds them
// into the lists.
//
// Thread-safety: plain values; Fill writes the receiver, ExtractTo writes
// only the classic record.
#pragma once

#include <string>

#include "gateway/apidef/middleware.h"
#include "reflect/describe.h"
#include "reflect/dynamic.h"

namespace norq::gateway::apidef {
struct APIDefinition;
}  // namespace norq::gateway::apidef

namespace norq::gateway::apidef::oas {

struct CustomPlugin {
  bool Enabled = false;
  std::string FunctionName;
  std::string Path;
  std::string Code;
  bool RawBodyOnly = false;
  bool RequireSession = false;

  void Fill(const apidef::MiddlewareDefinition& classic);
  void ExtractTo(apidef::MiddlewareDefinition* classic) const;
};
NORQ_RECORD(CustomPlugin, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (FunctionName, R"(bson:"functionName" json:"functionName")"),
            (Path, R"(bson:"path" json:"path")"),
            (Code, R"(bson:"code,omitempty" json:"code,omitempty")"),
            (RawBodyOnly, R"(bson:"rawBodyOnly,omitempty" json:"rawBodyOnly,omitempty")"),
            (RequireSession, R"(bson:"requireSession,omitempty" json:"requireSession,omitempty")"));
NORQ_RECORD_EXTERN(CustomPlugin)

struct CustomPlugins : reflect::Slice<CustomPlugin> {
  using reflect::Slice<CustomPlugin>::Slice;

  // An empty classic list leaves the receiver as it is; otherwise the
  // receiver becomes a new list of the converted entries.
  void Fill(const reflect::Slice<apidef::MiddlewareDefinition>& classic);
  // Converts entry i into entry i of the classic list, which the caller
  // sizes to at least this list's length; entries without a classic slot
  // are not converted. Extra classic entries are left untouched.
  void ExtractTo(reflect::Slice<apidef::MiddlewareDefinition>* classic) const;
};
NORQ_NAMED(CustomPlugins, "oas", "CustomPlugins");

// The classic list converted entry by entry: nil for a nil list, empty for
// an empty one.
reflect::Slice<apidef::MiddlewareDefinition> toMiddlewareDefinitions(const CustomPlugins& plugins);
CustomPlugins toCustomPlugins(const reflect::Slice<apidef::MiddlewareDefinition>& classic);

// The singular stage records: an empty classic list makes Plugins absent
// (Fill), an empty Plugins makes the classic list absent (ExtractTo).
struct PrePlugin {
  CustomPlugins Plugins;

  void Fill(const apidef::APIDefinition& api);
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(PrePlugin, "oas", (Plugins, R"(bson:"plugins,omitempty" json:"plugins,omitempty")"));
NORQ_RECORD_EXTERN(PrePlugin)

struct PostAuthenticationPlugin {
  CustomPlugins Plugins;

  void Fill(const apidef::APIDefinition& api);
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(PostAuthenticationPlugin, "oas",
            (Plugins, R"(bson:"plugins,omitempty" json:"plugins,omitempty")"));
NORQ_RECORD_EXTERN(PostAuthenticationPlugin)

struct PostPlugin {
  CustomPlugins Plugins;

  void Fill(const apidef::APIDefinition& api);
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(PostPlugin, "oas", (Plugins, R"(bson:"plugins,omitempty" json:"plugins,omitempty")"));
NORQ_RECORD_EXTERN(PostPlugin)

struct ResponsePlugin {
  CustomPlugins Plugins;

  void Fill(const apidef::APIDefinition& api);
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(ResponsePlugin, "oas",
            (Plugins, R"(bson:"plugins,omitempty" json:"plugins,omitempty")"));
NORQ_RECORD_EXTERN(ResponsePlugin)

struct PluginBundle {
  bool Enabled = false;
  std::string Path;

  void Fill(const apidef::APIDefinition& api);
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(PluginBundle, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (Path, R"(bson:"path" json:"path")"));
NORQ_RECORD_EXTERN(PluginBundle)

struct PluginConfigData {
  bool Enabled = false;
  reflect::Map<std::string, reflect::Dynamic> Value;

  void Fill(const apidef::APIDefinition& api);
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(PluginConfigData, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (Value, R"(bson:"value" json:"value")"));
NORQ_RECORD_EXTERN(PluginConfigData)

struct PluginConfig {
  apidef::MiddlewareDriver Driver;
  reflect::Ptr<PluginBundle> Bundle;
  reflect::Ptr<PluginConfigData> Data;

  void Fill(const apidef::APIDefinition& api);
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(PluginConfig, "oas", (Driver, R"(bson:"driver,omitempty" json:"driver,omitempty")"),
            (Bundle, R"(bson:"bundle,omitempty" json:"bundle,omitempty")"),
            (Data, R"(bson:"data,omitempty" json:"data,omitempty")"));
NORQ_RECORD_EXTERN(PluginConfig)

}  // namespace norq::gateway::apidef::oas
