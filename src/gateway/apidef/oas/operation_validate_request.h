// ValidateRequest: validation of an operation's requests against the
// document, and the status code of the error response.
//
// A classic definition validates a request body against a JSON schema kept
// beside the endpoint; the OpenAPI form keeps that schema as the
// operation's "application/json" request body (convertSchema) and only
// the switch and the error code here.
//
// Thread-safety: a plain value; convertSchema is reentrant.
#pragma once

#include <string>

#include "base/error.h"
#include "reflect/describe.h"
#include "reflect/dynamic.h"

namespace norq::openapi3 {
struct Operation;
struct Schema;
}  // namespace norq::openapi3

namespace norq::gateway::apidef {
struct ValidatePathMeta;
struct ValidateRequestMeta;
}  // namespace norq::gateway::apidef

namespace norq::gateway::apidef::oas {

// The import's error response code for a request that fails validation.
inline constexpr reflect::GoInt kValidateRequestErrorCode = 422;

struct ValidateRequest {
  bool Enabled = false;
  reflect::GoInt ErrorResponseCode = 0;

  // The entry's path, method and schema are not read.
  void Fill(const apidef::ValidatePathMeta& meta);
  // The entry's path and method are not touched.
  void ExtractTo(apidef::ValidateRequestMeta* meta) const;
  // Whether the operation has something to validate: a parameter, or a
  // request body with a JSON media type.
  bool shouldImport(const openapi3::Operation& op) const;
  void Import(bool enabled);
};
NORQ_RECORD(ValidateRequest, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (ErrorResponseCode,
             R"(bson:"errorResponseCode,omitempty" json:"errorResponseCode,omitempty")"));
NORQ_RECORD_EXTERN(ValidateRequest)

// A classic JSON schema as a document schema, through its JSON text; the
// encoder's or the schema decoder's error, with no schema.
base::Error convertSchema(const reflect::Map<std::string, reflect::Dynamic>& schema,
                          reflect::Ptr<openapi3::Schema>* out);

}  // namespace norq::gateway::apidef::oas
