// Response and Responses: what an operation answers, keyed by status code,
// range ("2XX") or "default".
//
// Thread-safety: plain values.
#pragma once

#include <string>

#include "openapi3/codec_methods.h"
#include "openapi3/component_maps.h"
#include "openapi3/map_container.h"
#include "openapi3/origin.h"
#include "openapi3/refs.h"
#include "reflect/describe.h"

namespace norq::openapi3 {

struct ResponseBis {
  openapi3::Extensions Extensions;
  reflect::Ptr<openapi3::Origin> Origin;
  reflect::Ptr<std::string> Description;  // written whenever present
  openapi3::Headers Headers;
  openapi3::Content Content;
  openapi3::Links Links;
};
struct Response : ResponseBis {
  NORQ_OPENAPI3_CODEC_METHODS;
  NORQ_OPENAPI3_SHADOW_TYPE;
  // Its examples are validated as response data.
  base::Error Validate(const base::Context& ctx, const ValidationOptionList& opts = {}) const;
};
NORQ_RECORD(Response, "openapi3");

class Responses : public MapContainer<ResponseRef> {
 public:
  NORQ_OPENAPI3_CODEC_METHODS;
  // The "default" entry, or null.
  reflect::Ptr<ResponseRef> Default() const { return Value("default"); }
  // The entry of the status's decimal text, else (100 to 599) of its range
  // key "2XX"; "default" is never consulted.
  reflect::Ptr<ResponseRef> Status(int status) const;
  base::Error Validate(const base::Context& ctx, const ValidationOptionList& opts = {}) const;
};
NORQ_RECORD(Responses, "openapi3");

// A container holding "default" with a present, empty description.
reflect::Ptr<Responses> NewResponses();

}  // namespace norq::openapi3
