// Components: the document's nine maps of named, reusable objects.
//
// Thread-safety: a plain value.
#pragma once

#include "openapi3/codec_methods.h"
#include "openapi3/component_maps.h"
#include "openapi3/origin.h"
#include "reflect/describe.h"

namespace norq::openapi3 {

struct ComponentsBis {
  openapi3::Extensions Extensions;
  reflect::Ptr<openapi3::Origin> Origin;
  openapi3::Schemas Schemas;
  ParametersMap Parameters;
  openapi3::Headers Headers;
  openapi3::RequestBodies RequestBodies;
  ResponseBodies Responses;
  openapi3::SecuritySchemes SecuritySchemes;
  openapi3::Examples Examples;
  openapi3::Links Links;
  openapi3::Callbacks Callbacks;
};
struct Components : ComponentsBis {
  NORQ_OPENAPI3_CODEC_METHODS;
  NORQ_OPENAPI3_SHADOW_TYPE;
  // The nine maps in order, each name checked before its entry.
  base::Error Validate(const base::Context& ctx, const ValidationOptionList& opts = {}) const;
};
NORQ_RECORD(Components, "openapi3");

}  // namespace norq::openapi3
