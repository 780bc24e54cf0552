// One step of a JSON Pointer through the typed document model, as
// reference resolution follows a fragment: record fields by their JSON
// keys, map entries by key, list elements by index; the reference
// wrappers answer through their value, and records that hold extensions
// answer other names from them.
//
// Internal to the package: only its .cpp files include this header.
//
// Thread-safety: reentrant; the document must not change meanwhile.
#pragma once

#include <string>

#include "base/error.h"
#include "reflect/type_info.h"

namespace norq::openapi3::internal {

// A place in the model: a value of type `type` at `value`. A null value is
// "nothing at all" (a generic null).
struct Cursor {
  const reflect::TypeInfo* type = nullptr;
  void* value = nullptr;
};

// The pointers and generic values at c followed to what they hold.
Cursor Deref(Cursor c);

// A step by one decoded token, the special steps of the document (an
// empty token names its extensions), of schema wrappers
// ("additionalProperties") and of the containers included.
base::Error DrillStep(Cursor c, const std::string& token, Cursor* out);

// The wrapper's value field, when t is a reference wrapper.
bool WrapperValue(Cursor c, Cursor* out);

}  // namespace norq::openapi3::internal
