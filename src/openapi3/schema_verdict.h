// The verdict-only walk of value validation: whether a value satisfies a
// schema by the rules of the generic visit (schema_visit.cpp), found
// without building failure records, paths, copies or option records, and
// without writing to the value. A request body that passes, the common
// case, is answered here; a value that fails is visited again by the full
// visitor, which builds the report, so every message stays as it was.
//
// The walk reads the schema as it stands at each call (nothing is derived
// from it and kept, so a schema changed between validations is judged
// anew); compiled patterns come from a small per-thread table in front of
// the shared pattern cache.
//
// Thread-safety: safe for concurrent use on one shared schema; the value
// must not change during the call.
#pragma once

#include "openapi3/schema.h"
#include "openapi3/schema_validation_settings.h"
#include "reflect/dynamic.h"

namespace norq::openapi3::internal {

enum class Verdict {
  kPass,
  kFail,
  // The walk cannot tell cheaply (nesting beyond its bounds, a schema that
  // reaches itself, a caller's pattern compiler, a defaults hook that may
  // write, value kinds the full visitor converts first): visit in full.
  kUnknown,
};

// The verdict the generic visit (visitJSON) reaches for value under st.
Verdict quickVerdict(const Schema& s, const schemaValidationSettings& st,
                     const reflect::Dynamic& value);

}  // namespace norq::openapi3::internal
