// The codec methods every object of the document model declares.
//
// Thread-safety: a declaration helper only.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "reflect/dynamic.h"
#include "reflect/type_info.h"

// Inside an object record: the map form for a YAML writer, the JSON form,
// and the reading of the JSON form.
#define NORQ_OPENAPI3_CODEC_METHODS                                     \
  ::norq::base::Error MarshalYAML(::norq::reflect::Dynamic* out) const; \
  ::norq::base::Error MarshalJSON(std::string* out) const;              \
  ::norq::base::Error UnmarshalJSON(std::string_view data)

// Inside an object record whose shadow record is its base: the shadow's
// description, through which JSON Pointer steps find fields by key.
#define NORQ_OPENAPI3_SHADOW_TYPE static const ::norq::reflect::TypeInfo& ShadowType()
