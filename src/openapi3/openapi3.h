// T: one OpenAPI 3.0 or 3.1 document, the root of the document model.
//
// Read from JSON (the loader turns YAML into JSON first) and written as
// JSON with every object's keys in ascending byte order. The root has
// extensions but no origin: a root member "__origin__" stays among the
// extensions.
//
// Thread-safety: a plain value. Several tasks may read one document at
// once; nothing may change it (reading, builders, reference resolution)
// while another task reads it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "openapi3/codec_methods.h"
#include "openapi3/components.h"
#include "openapi3/external_docs.h"
#include "openapi3/info.h"
#include "openapi3/origin.h"
#include "openapi3/paths.h"
#include "openapi3/security_requirements.h"
#include "openapi3/server.h"
#include "openapi3/tag.h"
#include "openapi3/uri.h"
#include "reflect/describe.h"

namespace norq::openapi3 {

struct TBis {
  openapi3::Extensions Extensions;
  std::string OpenAPI;  // always written
  reflect::Ptr<openapi3::Components> Components;
  reflect::Ptr<openapi3::Info> Info;    // always written; null when absent
  reflect::Ptr<openapi3::Paths> Paths;  // always written; null when absent
  SecurityRequirements Security;
  openapi3::Servers Servers;
  openapi3::Tags Tags;
  reflect::Ptr<openapi3::ExternalDocs> ExternalDocs;
  reflect::Map<std::string, reflect::Ptr<PathItem>> Webhooks;
  std::string JSONSchemaDialect;

  // Where the document was loaded from, when the loader knew it.
  std::optional<URI> url;
  // What resolved references point at without owning it: values that
  // resolution made (decoded targets) and the other documents it loaded.
  // Resolved references never own their targets, so that recursive schemas
  // make no ownership cycle and a document is freed whole.
  std::vector<std::shared_ptr<const void>> resolved;
};

struct T : TBis {
  NORQ_OPENAPI3_CODEC_METHODS;
  NORQ_OPENAPI3_SHADOW_TYPE;

  bool IsOpenAPI3_0() const { return OpenAPI.size() >= 3 && OpenAPI.starts_with("3.0"); }
  bool IsOpenAPI3_1() const { return OpenAPI.size() >= 3 && OpenAPI.starts_with("3.1"); }
  std::string Version() const { return OpenAPI.substr(0, 3); }

  // One JSON Pointer step: a root key gives its field (absent objects as
  // absent values), any other token the extension of that name.
  base::Error JSONLookup(const std::string& token, reflect::Dynamic* out) const;

  // Creates Paths and the path item when absent; method as SetOperation.
  void AddOperation(const std::string& path, std::string_view method, reflect::Ptr<Operation> op);
  void AddServer(reflect::Ptr<Server> s) { Servers.push_back(std::move(s)); }
  // Appends the servers in their order.
  void AddServers(const std::vector<reflect::Ptr<Server>>& servers) {
    for (const auto& s : servers) Servers.push_back(s);
  }
  // The whole document; the first failure, wrapped by each level.
  base::Error Validate(const base::Context& ctx, const ValidationOptionList& opts = {}) const;
};
NORQ_RECORD(T, "openapi3");

}  // namespace norq::openapi3
