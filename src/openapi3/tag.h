// Tag and Tags: the document's tag declarations.
//
// Thread-safety: plain values.
#pragma once

#include <string>
#include <string_view>

#include "openapi3/codec_methods.h"
#include "openapi3/external_docs.h"
#include "openapi3/origin.h"
#include "openapi3/validation_options.h"
#include "reflect/describe.h"

namespace norq::openapi3 {

struct TagBis {
  openapi3::Extensions Extensions;
  reflect::Ptr<openapi3::Origin> Origin;
  std::string Name;
  std::string Description;
  reflect::Ptr<openapi3::ExternalDocs> ExternalDocs;
};
struct Tag : TagBis {
  NORQ_OPENAPI3_CODEC_METHODS;
  NORQ_OPENAPI3_SHADOW_TYPE;
  base::Error Validate(const base::Context& ctx, const ValidationOptionList& opts = {}) const;
};
NORQ_RECORD(Tag, "openapi3");

struct Tags : reflect::Slice<reflect::Ptr<Tag>> {
  using reflect::Slice<reflect::Ptr<Tag>>::Slice;
  // The first tag named exactly name, or null.
  Tag* Get(std::string_view name) const;
  base::Error Validate(const base::Context& ctx, const ValidationOptionList& opts = {}) const;
};
NORQ_NAMED(Tags, "openapi3", "Tags");

}  // namespace norq::openapi3
