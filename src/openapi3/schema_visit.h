// The generic value visit and the JSON Schema 2020-12 path, shared by the
// value-validation files of this directory.
//
// Thread-safety: reentrant; the settings record belongs to the call.
#pragma once

#include "base/context.h"
#include "base/error.h"
#include "openapi3/schema.h"
#include "openapi3/schema_validation_settings.h"
#include "reflect/dynamic.h"

namespace norq::openapi3::internal {

base::Error visitJSON(const Schema& s, schemaValidationSettings& st, const reflect::Dynamic& value);

// Validates on the 2020-12 path; falls back to visitJSON when the schema
// cannot be compiled there.
base::Error visitJSONWithJSONSchema(const Schema& s, schemaValidationSettings& st,
                                    const reflect::Dynamic& value);

}  // namespace norq::openapi3::internal

namespace norq::openapi3 {

// An example value checked under the context's document-validation
// options; the callers wrap the error.
base::Error validateExampleValue(const base::Context& ctx, const reflect::Dynamic& value,
                                 const Schema& schema);

}  // namespace norq::openapi3
