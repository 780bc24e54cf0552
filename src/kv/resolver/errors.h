// The sentinel errors of secret-reference resolution; callers test them
// with base::Is.
//
// Thread-safety: immutable values.
#pragma once

#include "base/error.h"

namespace norq::kv::resolver {

extern const base::Error ErrInvalidJSON;         // "invalid JSON"
extern const base::Error ErrFieldNotFound;       // "field not found"
extern const base::Error ErrMalformedReference;  // "malformed KV reference"

}  // namespace norq::kv::resolver
