// Response and Responses: what an operation answers, keyed by status code,
// range ("2XX") or "default".
//
// Thread-safety: plain values.
#pragma once

#include <functional>
#include <string>
#include <vector>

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

  Response& WithDescription(const std::string& v);
  Response& WithContent(openapi3::Content content);
  // Content becomes the single "application/json" media type holding s
  // inline (no schema for a null s), or ref.
  Response& WithJSONSchema(reflect::Ptr<Schema> s);
  Response& WithJSONSchemaRef(reflect::Ptr<SchemaRef> ref);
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
  // One JSON Pointer step: an entry's response (a Ref when the entry is a
  // reference), else the extension of that name; null entries are passed
  // over.
  base::Error JSONLookup(const std::string& token, reflect::Dynamic* out) const;
};
NORQ_RECORD(Responses, "openapi3");

// Without options, a container holding "default" with a present, empty
// description; with options, an empty container on which each is called
// in order.
reflect::Ptr<Responses> NewResponses(std::vector<std::function<void(Responses&)>> options = {});
// The option storing response under name; nothing for a null response or
// an empty name.
std::function<void(Responses&)> WithName(std::string name, reflect::Ptr<Response> response);

}  // namespace norq::openapi3
