// MediaType and Encoding: the schema and examples of one media type of a
// body, parameter or response, and how a property of a form body is
// encoded.
//
// Thread-safety: plain values.
#pragma once

#include <string>

#include "openapi3/codec_methods.h"
#include "openapi3/component_maps.h"
#include "openapi3/origin.h"
#include "openapi3/refs.h"
#include "reflect/describe.h"

namespace norq::openapi3 {

struct EncodingBis {
  openapi3::Extensions Extensions;
  reflect::Ptr<openapi3::Origin> Origin;
  std::string ContentType;
  openapi3::Headers Headers;
  std::string Style;
  reflect::Ptr<bool> Explode;
  bool AllowReserved = false;
};
struct Encoding : EncodingBis {
  NORQ_OPENAPI3_CODEC_METHODS;
  NORQ_OPENAPI3_SHADOW_TYPE;
  base::Error Validate(const base::Context& ctx, const ValidationOptionList& opts = {}) const;
};
NORQ_RECORD(Encoding, "openapi3");

struct MediaTypeBis {
  openapi3::Extensions Extensions;
  reflect::Ptr<openapi3::Origin> Origin;
  reflect::Ptr<SchemaRef> Schema;
  reflect::Dynamic Example;
  openapi3::Examples Examples;
  reflect::Map<std::string, reflect::Ptr<openapi3::Encoding>> Encoding;
};
struct MediaType : MediaTypeBis {
  NORQ_OPENAPI3_CODEC_METHODS;
  NORQ_OPENAPI3_SHADOW_TYPE;
  base::Error Validate(const base::Context& ctx, const ValidationOptionList& opts = {}) const;
};
NORQ_RECORD(MediaType, "openapi3");

}  // namespace norq::openapi3
