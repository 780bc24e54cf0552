// ExternalDocs: a link to documentation outside the OpenAPI document.
//
// Thread-safety: a plain value.
#pragma once

#include <string>

#include "openapi3/codec_methods.h"
#include "openapi3/origin.h"
#include "openapi3/validation_options.h"
#include "reflect/describe.h"

namespace norq::openapi3 {

struct ExternalDocsBis {
  openapi3::Extensions Extensions;
  reflect::Ptr<openapi3::Origin> Origin;
  std::string Description;
  std::string URL;
};

struct ExternalDocs : ExternalDocsBis {
  NORQ_OPENAPI3_CODEC_METHODS;
  NORQ_OPENAPI3_SHADOW_TYPE;
  base::Error Validate(const base::Context& ctx, const ValidationOptionList& opts = {}) const;
};
NORQ_RECORD(ExternalDocs, "openapi3");

}  // namespace norq::openapi3
