/*
 * Defines the package switch for reading origins, off at start.
 */
#include "openapi3/origin.h"

namespace norq::openapi3 {

bool IncludeOrigin = false;

}  // namespace norq::openapi3
