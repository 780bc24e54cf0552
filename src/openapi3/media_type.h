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
#include "openapi3/parameter.h"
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
  // Style "form" and explode unless the encoding sets them.
  openapi3::SerializationMethod SerializationMethod() const;

  // Store an inline header, or the given wrapper, under name.
  Encoding& WithHeader(const std::string& name, reflect::Ptr<Header> header);
  Encoding& WithHeaderRef(const std::string& name, reflect::Ptr<HeaderRef> ref);
};
NORQ_RECORD(Encoding, "openapi3");

// An absent encoding is written with the defaults.
openapi3::SerializationMethod EncodingSerializationMethod(const Encoding* e);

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
  // One JSON Pointer step: "schema" (a Ref when the schema is a reference,
  // and only when a schema is present), "example", "examples",
  // "encoding", else the extension of that name.
  base::Error JSONLookup(const std::string& token, reflect::Dynamic* out) const;

  // An inline schema; a null schema clears Schema.
  MediaType& WithSchema(reflect::Ptr<openapi3::Schema> s);
  MediaType& WithSchemaRef(reflect::Ptr<SchemaRef> ref);
  // Stores under name an example holding only value, replacing an entry.
  MediaType& WithExample(const std::string& name, reflect::Dynamic value);
  MediaType& WithEncoding(const std::string& name, reflect::Ptr<openapi3::Encoding> e);
};
NORQ_RECORD(MediaType, "openapi3");

}  // namespace norq::openapi3
