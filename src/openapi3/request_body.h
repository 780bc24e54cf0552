// RequestBody: the body an operation accepts, by media type.
//
// Thread-safety: a plain value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "openapi3/codec_methods.h"
#include "openapi3/component_maps.h"
#include "openapi3/origin.h"
#include "openapi3/refs.h"
#include "reflect/describe.h"

namespace norq::openapi3 {

struct RequestBodyBis {
  openapi3::Extensions Extensions;
  reflect::Ptr<openapi3::Origin> Origin;
  std::string Description;
  bool Required = false;
  openapi3::Content Content;  // always written; null when nil
};
struct RequestBody : RequestBodyBis {
  NORQ_OPENAPI3_CODEC_METHODS;
  NORQ_OPENAPI3_SHADOW_TYPE;
  // Its examples are validated as request data.
  base::Error Validate(const base::Context& ctx, const ValidationOptionList& opts = {}) const;

  RequestBody& WithDescription(std::string v);
  RequestBody& WithRequired(bool v);
  RequestBody& WithContent(openapi3::Content content);
  // Content becomes one new media type per name ("*/*" for no names), all
  // holding ref; WithSchema gives each its own inline wrapper of s (none
  // for a null s).
  RequestBody& WithSchemaRef(reflect::Ptr<SchemaRef> ref, const std::vector<std::string>& consumes);
  RequestBody& WithSchema(reflect::Ptr<Schema> s, const std::vector<std::string>& consumes);
  // Content becomes the single "application/json" or "multipart/form-data"
  // media type.
  RequestBody& WithJSONSchemaRef(reflect::Ptr<SchemaRef> ref);
  RequestBody& WithJSONSchema(reflect::Ptr<Schema> s);
  RequestBody& WithFormDataSchemaRef(reflect::Ptr<SchemaRef> ref);
  RequestBody& WithFormDataSchema(reflect::Ptr<Schema> s);
  // The media type under exactly that name (no wildcards), or null.
  reflect::Ptr<MediaType> GetMediaType(std::string_view mediaType) const;
};
NORQ_RECORD(RequestBody, "openapi3");

}  // namespace norq::openapi3
