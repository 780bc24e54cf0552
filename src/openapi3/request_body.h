// RequestBody: the body an operation accepts, by media type.
//
// Thread-safety: a plain value.
#pragma once

#include <string>

#include "openapi3/codec_methods.h"
#include "openapi3/component_maps.h"
#include "openapi3/origin.h"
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
};
NORQ_RECORD(RequestBody, "openapi3");

}  // namespace norq::openapi3
