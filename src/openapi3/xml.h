// XML: the XML representation hints of a schema.
//
// Thread-safety: a plain value.
#pragma once

#include <string>

#include "openapi3/codec_methods.h"
#include "openapi3/origin.h"
#include "openapi3/validation_options.h"
#include "reflect/describe.h"

namespace norq::openapi3 {

struct XMLBis {
  openapi3::Extensions Extensions;
  reflect::Ptr<openapi3::Origin> Origin;
  std::string Name;
  std::string Namespace;
  std::string Prefix;
  bool Attribute = false;
  bool Wrapped = false;
};

struct XML : XMLBis {
  NORQ_OPENAPI3_CODEC_METHODS;
  NORQ_OPENAPI3_SHADOW_TYPE;
  base::Error Validate(const base::Context& ctx, const ValidationOptionList& opts = {}) const;
};
NORQ_RECORD(XML, "openapi3");

}  // namespace norq::openapi3
