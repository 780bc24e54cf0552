// Parameter, Parameters and Header: the inputs of an operation and the
// headers of a response (a header is a parameter without name and
// location), and SerializationMethod, how a parameter's value is written.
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

struct SerializationMethod {
  std::string Style;
  bool Explode = false;
};

struct ParameterBis {
  openapi3::Extensions Extensions;
  reflect::Ptr<openapi3::Origin> Origin;
  std::string Name;
  std::string In;
  std::string Description;
  std::string Style;
  reflect::Ptr<bool> Explode;
  bool AllowEmptyValue = false;
  bool AllowReserved = false;
  bool Deprecated = false;
  bool Required = false;
  reflect::Ptr<SchemaRef> Schema;
  reflect::Dynamic Example;
  openapi3::Examples Examples;
  openapi3::Content Content;
};
struct Parameter : ParameterBis {
  NORQ_OPENAPI3_CODEC_METHODS;
  NORQ_OPENAPI3_SHADOW_TYPE;
  // Style and explode after the location's defaults; an unknown location
  // is an error.
  base::Error SerializationMethod(openapi3::SerializationMethod* out) const;
  base::Error Validate(const base::Context& ctx, const ValidationOptionList& opts = {}) const;
  // One JSON Pointer step: a key gives its field ("schema" a Ref when the
  // schema is a reference, and only when a schema is present), any other
  // token the extension of that name.
  base::Error JSONLookup(const std::string& token, reflect::Dynamic* out) const;

  Parameter& WithDescription(std::string v);
  Parameter& WithRequired(bool v);
  // An inline schema; a null schema clears Schema.
  Parameter& WithSchema(reflect::Ptr<openapi3::Schema> s);
};
NORQ_RECORD(Parameter, "openapi3");

// In document order; read and written as a JSON array of wrappers.
struct Parameters : reflect::Slice<reflect::Ptr<ParameterRef>> {
  using reflect::Slice<reflect::Ptr<ParameterRef>>::Slice;
  // The first resolved parameter with exactly this location and name.
  Parameter* GetByInAndName(std::string_view in, std::string_view name) const;
  // Unique location and name, then each entry.
  base::Error Validate(const base::Context& ctx, const ValidationOptionList& opts = {}) const;
  // The entry at a decimal index: a Ref for a reference, else its
  // parameter (absent for a null entry).
  base::Error JSONLookup(const std::string& token, reflect::Dynamic* out) const;
};
NORQ_NAMED(Parameters, "openapi3", "Parameters");

struct Header {
  openapi3::Parameter Parameter;
  NORQ_OPENAPI3_CODEC_METHODS;
  base::Error Validate(const base::Context& ctx, const ValidationOptionList& opts = {}) const;
  // The embedded parameter's lookup.
  base::Error JSONLookup(const std::string& token, reflect::Dynamic* out) const {
    return Parameter.JSONLookup(token, out);
  }
  // Style "simple" and no explode unless the header sets them.
  openapi3::SerializationMethod SerializationMethod() const;
};
NORQ_RECORD(Header, "openapi3");

}  // namespace norq::openapi3
