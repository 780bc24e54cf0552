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

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "gateway/apidef/api_definition.h"
#include "gateway/apidef/oas/authentication.h"
#include "gateway/apidef/oas/authentication_schemes.h"
#include "gateway/apidef/oas/default.h"
#include "gateway/apidef/oas/mcp_server.h"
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

struct OAuth2;

struct OAS : openapi3::T {
  OAS() = default;
  explicit OAS(openapi3::T doc) : openapi3::T(std::move(doc)) {}

  // The typed gateway extension, typed and stored back on first use; null
  // when the entry is absent, null, of another kind or JSON text that does
  // not decode (left as it is).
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

  // Paths and operations (paths*.cpp, operation_import.cpp). A classic path
  // and method name one document operation: getOperationID creates the
  // path item (a path with pattern segments becomes a template with path
  // parameters), the operation and its identifier when missing, and
  // returns the identifier, the key of the operation's settings in the
  // extension. A method other than the nine upper-case HTTP names has no
  // document operation: it is logged and "" is returned.
  std::string getOperationID(std::string_view path, std::string_view method);
  // The extension's settings of that operation, created (with the
  // middleware section and its map) when missing; null only for a method
  // getOperationID refuses. The gateway extension is created when missing.
  reflect::Ptr<Operation> getVorlOperation(std::string_view method, std::string_view path);
  // Deletes the settings of that operation when they hold nothing at all.
  void deleteVorlOperationIfEmpty(const Operation& operation, std::string_view method,
                                  std::string_view path);
  // Deletes the settings of every operation whose identifier is not in ids.
  void removeObsoleteOperations(const std::vector<std::string>& ids);
  // The import's per-operation defaults (allow list, request validation,
  // mock responses) for every operation of the document.
  void ImportMiddlewares(const VorlExtensionConfigParams& params);
  // The classic per-endpoint lists into the document and the extension's
  // operations; the gateway extension must exist.
  void fillPathsAndOperations(const apidef::ExtendedPathsSet& ep);
  // Rebuilds the classic per-endpoint lists from the operations.
  void extractPathsAndOperations(apidef::ExtendedPathsSet* ep);
  // ExtractTo of a gateway extension entry that cannot be typed (a text, a
  // list, JSON text that does not decode): logged and not applied, the
  // classic definition keeping its settings but never keyless access.
  void extractUndecodableExtension(const reflect::Dynamic& stored,
                                   apidef::APIDefinition* api) const;

  // The per-endpoint list conversions fillPathsAndOperations runs, one per
  // classic list (operation_fill.cpp, url_rewrite.cpp, track_endpoint.cpp,
  // internal.cpp, paths_fill.cpp); each files every entry under its
  // operation.
  void fillAllowance(const reflect::Slice<apidef::EndPointMeta>& list, AllowanceType kind);
  void fillTransformRequestMethod(const reflect::Slice<apidef::MethodTransformMeta>& list);
  void fillTransformRequestBody(const reflect::Slice<apidef::TemplateMeta>& list);
  void fillTransformResponseBody(const reflect::Slice<apidef::TemplateMeta>& list);
  void fillTransformRequestHeaders(const reflect::Slice<apidef::HeaderInjectionMeta>& list);
  void fillTransformResponseHeaders(const reflect::Slice<apidef::HeaderInjectionMeta>& list);
  void fillURLRewrite(const reflect::Slice<apidef::URLRewriteMeta>& list);
  void fillInternal(const reflect::Slice<apidef::InternalMeta>& list);
  void fillCache(const reflect::Slice<apidef::CacheMeta>& list);
  void fillEnforceTimeout(const reflect::Slice<apidef::HardTimeoutMeta>& list);
  void fillOASValidateRequest(const reflect::Slice<apidef::ValidatePathMeta>& list);
  void fillVirtualEndpoint(const reflect::Slice<apidef::VirtualMeta>& list);
  void fillEndpointPostPlugins(const reflect::Slice<apidef::GoPluginMeta>& list);
  void fillCircuitBreaker(const reflect::Slice<apidef::CircuitBreakerMeta>& list);
  void fillTrackEndpoint(const reflect::Slice<apidef::TrackEndpointMeta>& list);
  void fillDoNotTrackEndpoint(const reflect::Slice<apidef::TrackEndpointMeta>& list);
  void fillRequestSizeLimit(const reflect::Slice<apidef::RequestSizeMeta>& list);
  void fillRateLimitEndpoints(const reflect::Slice<apidef::RateLimitMeta>& list);
  void fillMockResponsePaths(openapi3::Paths& paths,
                             const reflect::Slice<apidef::MockResponseMeta>& list);

  // The MCP-server extension "x-vorl-mcp-server" (mcp_server.cpp). Get
  // types the stored value once and stores the record back; a value that
  // does not decode reads as null and stays as stored. cache decodes raw
  // JSON and stores the record (null, storing nothing, when it does not
  // decode). Compact replaces the extension by its compact form, or
  // removes it when no primitive is left.
  void SetVorlMCPServerExtension(reflect::Ptr<VorlMCPServer> ext);
  reflect::Ptr<VorlMCPServer> GetVorlMCPServerExtension();
  reflect::Ptr<VorlMCPServer> cacheVorlMCPServerExtension(std::string_view raw);
  void RemoveVorlMCPServerExtension();
  void CompactVorlMCPServerExtension();
  // The extension may stand only in an MCP proxy whose upstream targets a
  // REST-as-MCP adapter.
  base::Error validateMCPServerExtensionPlacement(bool isMCPProxy);

  // Vendor OAuth2 schemes (oauth2_scheme.cpp, oauth2_scopes.cpp,
  // oauth2_validate.cpp). A securitySchemes value is an OAuth2 scheme when
  // it is a typed OAuth2 record or a raw object holding one of its
  // sub-block keys. GetVorlOAuth2Config, IsOAuth2Scheme,
  // OAuth2PRMScopesSupported and fillOAuth2 store the typed record in
  // place of a raw one.
  reflect::Ptr<OAuth2> asOAuth2Scheme(const reflect::Dynamic& value) const;
  reflect::Ptr<OAuth2> GetVorlOAuth2Config(const std::string& name);
  bool IsOAuth2Scheme(const std::string& name);
  // Declares every enabled OAuth2 scheme in the document (a default
  // authorization-code scheme when none of that name is declared) and
  // names it in the first top-level security requirement.
  void fillOAuth2();
  std::set<std::string> collectOAuth2SchemeNames();
  // The non-empty scopes that the top-level, operation and MCP primitive
  // security requirements ask of OAuth2 schemes.
  std::set<std::string> DeriveOAuth2Scopes();
  // DeriveOAuth2Scopes in byte order; empty, not nil, without scopes.
  reflect::Slice<std::string> SortedOAuth2Scopes();
  // The scopes the scheme's protected-resource metadata announces, in byte
  // order; nil without metadata or scopes.
  reflect::Slice<std::string> OAuth2PRMScopesSupported(const std::string& name);
  // The scope names the document's own scheme of that name declares in
  // its flows.
  std::set<std::string> oauth2SchemeCatalogScopes(const std::string& name) const;
  // The first rule an OAuth2 scheme breaks, or none.
  base::Error ValidateOAuth2Schemes();

  // Authentication and security (security.cpp, authentication_mapping.cpp).
  //
  // The extension's server authentication block; null without the
  // extension or the block.
  reflect::Ptr<oas::Authentication> getVorlAuthentication();
  // That block's vendor scheme map; null without the block.
  oas::SecuritySchemes* getVorlSecuritySchemes();
  // The vendor scheme entry of name as the typed record of its kind: a
  // generic object is converted and stored back; an entry of another kind
  // gives a fresh record that is not stored; null without an entry (or a
  // null one).
  reflect::Ptr<Token> getVorlTokenAuth(const std::string& name);
  reflect::Ptr<JWT> getVorlJWTAuth(const std::string& name);
  reflect::Ptr<Basic> getVorlBasicAuth(const std::string& name);
  reflect::Ptr<OAuth> getVorlOAuthAuth(const std::string& name);
  reflect::Ptr<ExternalOAuth> getVorlExternalOAuthAuth(const std::string& name);

  // The document schemes and requirements and the vendor block from the
  // classic authentication settings; the classic record is only read.
  void fillSecurity(const apidef::APIDefinition& api);
  // The classic authentication settings and requirements from the
  // document, after resetSecuritySchemes.
  void extractSecurityTo(apidef::APIDefinition* api);
  bool isProprietaryAuthScheme(const std::string& name);
  std::set<std::string> identifyMixedVendorAuthSchemes();
  reflect::Slice<std::string> requirementScopes(
      const reflect::Slice<reflect::Map<std::string, reflect::Slice<std::string>>>& scopes,
      size_t index, const std::string& name);
  void appendVendorSecurityRequirements(
      reflect::Slice<reflect::Slice<std::string>>* requirements,
      reflect::Slice<reflect::Map<std::string, reflect::Slice<std::string>>>* scopes);
  // Writes the "apiKey" document scheme of entry->Name and clears in entry
  // the location it moved into the scheme.
  void fillAPIKeyScheme(apidef::AuthConfig* entry);
  void fillOAuthScheme(const reflect::Slice<apidef::AccessRequestType>& accessTypes,
                       const std::string& name);
  void fillOAuthSchemeForExternal(const std::string& name);
  // The JWT record the requirements point at, by the processing mode.
  reflect::Ptr<JWT> GetJWTConfiguration();

  void fillToken(const apidef::APIDefinition& api);
  void fillJWT(const apidef::APIDefinition& api);
  void fillBasic(const apidef::APIDefinition& api);
  void fillOAuth(const apidef::APIDefinition& api);
  void fillExternalOAuth(const apidef::APIDefinition& api);
  void extractTokenTo(apidef::APIDefinition* api, const std::string& name);
  void extractJWTTo(apidef::APIDefinition* api, const std::string& name);
  void extractBasicTo(apidef::APIDefinition* api, const std::string& name);
  void extractOAuthTo(apidef::APIDefinition* api, const std::string& name);
  void extractExternalOAuthTo(apidef::APIDefinition* api, const std::string& name);

  // The import of the document's security schemes into the vendor map
  // (default.cpp); errEmptySecurityObject without document requirements.
  base::Error importAuthentication(bool enable);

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

  // Definition validation (validate.cpp, messages in validate.h). Every
  // check runs; the failures are joined in order: the document validation
  // (with JSON Schema 2020-12 rules added for a 3.1 document; opts is not
  // changed), validateSecurity, validateCompliantModeAuthentication, the
  // protected-resource metadata, the placement of the MCP-server extension
  // and the OAuth2 schemes. ValidateForMCP checks the metadata and the
  // placement in their MCP forms. Nothing is written but the lazy typing
  // of the extension.
  base::Error Validate(const base::Context& ctx, const openapi3::ValidationOptionList& opts = {});
  base::Error ValidateForMCP(const base::Context& ctx,
                             const openapi3::ValidationOptionList& opts = {});
  // Every scheme named by a top-level requirement is declared.
  base::Error validateSecurity() const;
  // In the "compliant" mode, every enabled method is named by a top-level
  // or a vendor requirement.
  base::Error validateCompliantModeAuthentication();
  // Enabled metadata names its resource.
  base::Error validatePRM();
  // The JWT settings' single-value fields take the first entry of their
  // lists (normalize.cpp).
  void Normalize();
};
NORQ_RECORD(OAS, "oas");
NORQ_RECORD_EXTERN(OAS)

}  // namespace norq::gateway::apidef::oas
