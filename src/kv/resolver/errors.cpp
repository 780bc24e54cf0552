/*
 * Defines the sentinel values that the parsing and extraction code wraps into its detailed errors.
 */
#include "kv/resolver/errors.h"

namespace norq::kv::resolver {

const base::Error ErrInvalidJSON = base::New("invalid JSON");
const base::Error ErrFieldNotFound = base::New("field not found");
const base::Error ErrMalformedReference = base::New("malformed KV reference");

}  // namespace norq::kv::resolver
