/*
 * Copies the validation switch and error code between classic entries and an operation's settings.
 * The schema takes a separate route: convertSchema turns it into JSON text and decodes that as a
 * document schema.
 */
#include "gateway/apidef/oas/operation_validate_request.h"

#include "encoding/json/encode.h"
#include "gateway/apidef/endpoints.h"
#include "openapi3/media_type.h"
#include "openapi3/operation.h"
#include "openapi3/request_body.h"
#include "openapi3/schema.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(ValidateRequest)

void ValidateRequest::Fill(const apidef::ValidatePathMeta& meta) {
  // The source entry stores the switch inverted, while the entry ExtractTo writes has a positive
  // Enabled and takes it unchanged.
  Enabled = !meta.Disabled;
  ErrorResponseCode = meta.ErrorResponseCode;
}

void ValidateRequest::ExtractTo(apidef::ValidateRequestMeta* meta) const {
  meta->Enabled = Enabled;
  meta->ErrorResponseCode = ErrorResponseCode;
}

bool ValidateRequest::shouldImport(const openapi3::Operation& op) const {
  if (!op.Parameters.empty()) return true;
  // Both the reference and its Value can be null, so each is tested before Content is read.
  if (!op.RequestBody || !op.RequestBody->Value) return false;
  return op.RequestBody->Value->Content.Get("application/json") != nullptr;
}

void ValidateRequest::Import(bool enabled) {
  Enabled = enabled;
  ErrorResponseCode = kValidateRequestErrorCode;
}

base::Error convertSchema(const reflect::Map<std::string, reflect::Dynamic>& schema,
                          reflect::Ptr<openapi3::Schema>* out) {
  std::string text;
  if (auto err = encoding::json::Marshal(schema, &text)) return err;
  // Decoding into a new schema leaves *out untouched when either step fails.
  auto converted = reflect::Ptr<openapi3::Schema>::Make();
  if (auto err = converted->UnmarshalJSON(text)) return err;
  *out = std::move(converted);
  return {};
}

}  // namespace norq::gateway::apidef::oas
