// Example, Link and Discriminator: a sample value, a design-time link from
// a response to an operation, and the property that selects a schema.
//
// Thread-safety: plain values.
#pragma once

#include <string>

#include "openapi3/codec_methods.h"
#include "openapi3/origin.h"
#include "openapi3/server.h"
#include "openapi3/string_map.h"
#include "openapi3/validation_options.h"
#include "reflect/describe.h"

namespace norq::openapi3 {

struct ExampleBis {
  openapi3::Extensions Extensions;
  reflect::Ptr<openapi3::Origin> Origin;
  std::string Summary;
  std::string Description;
  reflect::Dynamic Value;  // nil for a null or missing member
  std::string ExternalValue;
};
struct Example : ExampleBis {
  NORQ_OPENAPI3_CODEC_METHODS;
  NORQ_OPENAPI3_SHADOW_TYPE;
  base::Error Validate(const base::Context& ctx, const ValidationOptionList& opts = {}) const;
};
NORQ_RECORD(Example, "openapi3");

struct LinkBis {
  openapi3::Extensions Extensions;
  reflect::Ptr<openapi3::Origin> Origin;
  std::string OperationRef;
  std::string OperationID;
  std::string Description;
  reflect::Map<std::string, reflect::Dynamic> Parameters;
  reflect::Ptr<openapi3::Server> Server;
  reflect::Dynamic RequestBody;
};
struct Link : LinkBis {
  NORQ_OPENAPI3_CODEC_METHODS;
  NORQ_OPENAPI3_SHADOW_TYPE;
  base::Error Validate(const base::Context& ctx, const ValidationOptionList& opts = {}) const;
};
NORQ_RECORD(Link, "openapi3");

struct DiscriminatorBis {
  openapi3::Extensions Extensions;
  reflect::Ptr<openapi3::Origin> Origin;
  std::string PropertyName;  // always written
  StringMap Mapping;
};
struct Discriminator : DiscriminatorBis {
  NORQ_OPENAPI3_CODEC_METHODS;
  NORQ_OPENAPI3_SHADOW_TYPE;
  base::Error Validate(const base::Context& ctx, const ValidationOptionList& opts = {}) const;
};
NORQ_RECORD(Discriminator, "openapi3");

}  // namespace norq::openapi3
