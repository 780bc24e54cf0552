// Operation: one HTTP method of a path, with its parameters, body,
// responses and callbacks.
//
// Thread-safety: a plain value.
#pragma once

#include <string>

#include "openapi3/codec_methods.h"
#include "openapi3/component_maps.h"
#include "openapi3/external_docs.h"
#include "openapi3/origin.h"
#include "openapi3/parameter.h"
#include "openapi3/refs.h"
#include "openapi3/response.h"
#include "openapi3/security_requirements.h"
#include "openapi3/server.h"
#include "reflect/describe.h"

namespace norq::openapi3 {

struct OperationBis {
  openapi3::Extensions Extensions;
  reflect::Ptr<openapi3::Origin> Origin;
  reflect::Slice<std::string> Tags;
  std::string Summary;
  std::string Description;
  std::string OperationID;
  openapi3::Parameters Parameters;
  reflect::Ptr<RequestBodyRef> RequestBody;
  reflect::Ptr<openapi3::Responses> Responses;
  openapi3::Callbacks Callbacks;
  bool Deprecated = false;
  reflect::Ptr<SecurityRequirements> Security;  // written whenever present
  reflect::Ptr<openapi3::Servers> Servers;
  reflect::Ptr<openapi3::ExternalDocs> ExternalDocs;
};
struct Operation : OperationBis {
  NORQ_OPENAPI3_CODEC_METHODS;
  NORQ_OPENAPI3_SHADOW_TYPE;
  // Appends an inline parameter.
  void AddParameter(reflect::Ptr<Parameter> p);
  // Stores response under the status's decimal text (1 to 999) or
  // "default", creating Responses with NewResponses first when absent.
  void AddResponse(int status, reflect::Ptr<Response> response);
  // One JSON Pointer step: a key gives its field ("requestBody" a Ref when
  // the body is a reference, and only when a body is present), any other
  // token the extension of that name.
  base::Error JSONLookup(const std::string& token, reflect::Dynamic* out) const;
  base::Error Validate(const base::Context& ctx, const ValidationOptionList& opts = {}) const;
};
NORQ_RECORD(Operation, "openapi3");

}  // namespace norq::openapi3
