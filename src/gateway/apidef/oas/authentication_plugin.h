// Authentication by a custom plugin: the block "custom" of the extension's
// authentication (CustomPluginAuthentication), the plugin function
// (AuthenticationPlugin), and how the request identity is extracted
// (IDExtractor, IDExtractorConfig), with their conversions to and from the
// classic custom middleware (AuthCheck, IdExtractor) and the "coprocess"
// credential entry.
//
// Thread-safety: plain values.
#pragma once

#include <string>

#include "gateway/apidef/api_definition.h"
#include "gateway/apidef/oas/auth_source.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef::oas {

struct IDExtractorConfig {
  std::string HeaderName;
  std::string FormParamName;
  std::string Regexp;
  reflect::GoInt RegexpMatchIndex = 0;
  std::string XPathExp;

  // From the classic free-form extractor settings; settings that do not
  // decode are logged and leave the block as it was.
  void Fill(const apidef::APIDefinition& api);
  // The classic free-form settings, absent when all five are empty.
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(IDExtractorConfig, "oas",
            (HeaderName, R"(bson:"headerName,omitempty" json:"headerName,omitempty")"),
            (FormParamName, R"(bson:"formParamName,omitempty" json:"formParamName,omitempty")"),
            (Regexp, R"(bson:"regexp,omitempty" json:"regexp,omitempty")"),
            (RegexpMatchIndex,
             R"(bson:"regexpMatchIndex,omitempty" json:"regexpMatchIndex,omitempty")"),
            (XPathExp, R"(bson:"xPathExp,omitempty" json:"xPathExp,omitempty")"));
NORQ_RECORD_EXTERN(IDExtractorConfig)

struct IDExtractor {
  bool Enabled = false;
  apidef::IdExtractorSource Source;
  apidef::IdExtractorType With;
  reflect::Ptr<IDExtractorConfig> Config;

  void Fill(const apidef::APIDefinition& api);
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(IDExtractor, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (Source, R"(bson:"source" json:"source")"), (With, R"(bson:"with" json:"with")"),
            (Config, R"(bson:"config" json:"config")"));
NORQ_RECORD_EXTERN(IDExtractor)

struct AuthenticationPlugin {
  bool Enabled = false;
  std::string FunctionName;
  std::string Path;
  bool RawBodyOnly = false;
  bool RequireSession = false;
  reflect::Ptr<oas::IDExtractor> IDExtractor;

  void Fill(const apidef::APIDefinition& api);
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(AuthenticationPlugin, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (FunctionName, R"(bson:"functionName" json:"functionName")"),
            (Path, R"(bson:"path" json:"path")"),
            (RawBodyOnly, R"(bson:"rawBodyOnly,omitempty" json:"rawBodyOnly,omitempty")"),
            (RequireSession, R"(bson:"requireSession,omitempty" json:"requireSession,omitempty")"),
            (IDExtractor, R"(bson:"idExtractor,omitempty" json:"idExtractor,omitempty")"));
NORQ_RECORD_EXTERN(AuthenticationPlugin)

struct CustomPluginAuthentication {
  bool Enabled = false;
  reflect::Ptr<AuthenticationPlugin> Config;
  oas::AuthSources AuthSources;

  // Sources only from a present, non-empty "coprocess" entry.
  void Fill(const apidef::APIDefinition& api);
  // The "coprocess" entry is written only when the sources say more than
  // "no sources at all".
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(CustomPluginAuthentication, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (Config, R"(bson:"config,omitempty" json:"config,omitempty")"),
            (AuthSources, R"(bson:",inline" json:",inline")", Embedded));
NORQ_RECORD_EXTERN(CustomPluginAuthentication)

}  // namespace norq::gateway::apidef::oas
