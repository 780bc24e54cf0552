// OAS: an API definition in OpenAPI form, the document T with the gateway's
// vendor extensions "x-vorl-api-gateway" (XVorlAPIGateway) and
// "x-vorl-streaming" (XVorlStreaming) among its extensions.
//
// An extension entry moves one way: absent, then raw JSON text or a generic
// map as read, then the typed record, which the typed accessors store back
// into the entry so that later readers and the writer see it. MarshalJSON
// writes the typed form of an extension that was typed and the generic form
// of one that was not; the JSON of a definition that reaches gateways is
// written after the data layer typed its gateway extension.
//
// MarshalJSON writes the document cleaned (an empty externalDocs and an
// empty license left out, other extensions held as bytes written as the
// JSON they hold) without changing it, so a document may be written by
// several tasks at once once its extensions are typed.
//
// Thread-safety: a document belongs to one task at a time, except that
// const members (MarshalJSON, Clone) may run on several tasks at once when
// nothing changes the document meanwhile. The typed accessors write into
// the document: a document shared between tasks is prepared once with
// Initialize before it is shared.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "gateway/apidef/api_definition.h"
#include "gateway/apidef/oas/default.h"
#include "gateway/apidef/oas/root.h"
#include "gateway/apidef/oas/servers_regeneration.h"
#include "openapi3/openapi3.h"
#include "reflect/describe.h"
#include "reflect/dynamic.h"

namespace norq::gateway::apidef::oas {

inline constexpr std::string_view ExtensionVorlAPIGateway = "x-vorl-api-gateway";
inline constexpr std::string_view ExtensionVorlStreaming = "x-vorl-streaming";

// Stream settings: names to free-form values, written null when absent.
struct XVorlStreaming {
  reflect::Map<std::string, reflect::Dynamic> Streams;
};
NORQ_RECORD(XVorlStreaming, "oas", (Streams, R"(bson:"streams" json:"streams")"));
NORQ_RECORD_EXTERN(XVorlStreaming)

struct OAS : openapi3::T {
  OAS() = default;
  explicit OAS(openapi3::T doc) : openapi3::T(std::move(doc)) {}

  // The typed gateway extension, typed and stored back on first use; null
  // when the entry is absent, null or of another kind (left as it is).
  reflect::Ptr<XVorlAPIGateway> GetVorlExtension();
  void SetVorlExtension(reflect::Ptr<XVorlAPIGateway> ext);
  void RemoveVorlExtension();
  reflect::Ptr<XVorlStreaming> GetVorlStreamingExtension();
  void SetVorlStreamingExtension(reflect::Ptr<XVorlStreaming> ext);
  void RemoveVorlStreamingExtension();
  // The extension's middleware; null when the extension or its middleware
  // is absent.
  reflect::Ptr<oas::Middleware> GetVorlMiddleware();

  // Types the extensions at once, so that later reads no longer write into
  // the document.
  void Initialize();

  // A deep copy that shares nothing with this document.
  base::Error Clone(OAS* out) const;

  // The cleaned document (see the top of this file); the writer's error,
  // for instance for an extension holding bytes that are not JSON.
  base::Error MarshalJSON(std::string* out) const;

  // The extension, the paths and the security settings from the classic
  // definition, which is only read.
  void Fill(const apidef::APIDefinition& api);
  // The classic fields from the document, which is left as it was apart
  // from the typing of its extension.
  void ExtractTo(apidef::APIDefinition* api);

  // Creates or completes the gateway extension from the document and the
  // settings (default.cpp); on an import, also marks the API active, strips
  // its listen path and enables context variables and traffic logs. The
  // first failure is returned at once, with the user-facing messages of
  // default.h; what earlier steps changed stays.
  base::Error BuildDefaultVorlExtension(const VorlExtensionConfigParams& params, bool is_import);

  // Server list upkeep (servers_regeneration.cpp). URLs may carry braced
  // variables with patterns; they are parsed into server URLs with one
  // variable per name, and a URL that does not parse changes nothing.
  //
  // Removes the servers whose URL is url's parsed form; "" changes nothing.
  base::Error RemoveServer(const std::string& url);
  // Puts the parsed urls first, in order, followed by the servers whose URL
  // is none of urls as given.
  base::Error AddServers(const reflect::Slice<std::string>& urls);
  // Follows a change of the gateway URL from old_url to url: the first
  // server, when it is old_url, takes url (or goes, when url has a
  // pattern); an empty list gets url as given.
  void UpdateServers(const std::string& url, const std::string& old_url);
  // urls as given, then the servers whose URL is none of old_urls.
  void ReplaceServers(const reflect::Slice<std::string>& urls,
                      const reflect::Slice<std::string>& old_urls);
  // Replaces the servers generated for old_api (with old_base) by those of
  // api (with base), keeping the user's servers after them. A parse error
  // is returned wrapped, after the list was emptied.
  base::Error RegenerateServers(const apidef::APIDefinition& api,
                                const apidef::APIDefinition* old_api,
                                const apidef::APIDefinition* base,
                                const apidef::APIDefinition* old_base,
                                const std::string& version_name,
                                const ServerRegenerationConfig& config);
  // The gateway's servers for api, not parsed, descriptions empty.
  openapi3::Servers GenerateVorlServers(const apidef::APIDefinition& api,
                                        const apidef::APIDefinition* base,
                                        const std::string& version_name,
                                        const ServerRegenerationConfig& config) const;
};
NORQ_RECORD(OAS, "oas");
NORQ_RECORD_EXTERN(OAS)

}  // namespace norq::gateway::apidef::oas
