// FormatCheckers: the gateway's name for the registry of format checkers
// that schema validation consults for a string's "format". There is one
// registry: the OpenAPI library's table of text formats, which the
// gateway re-exports as the very same table, so a format known to one is
// known to both.
//
// Thread-safety: the table is filled once, on first use, and only read
// afterwards.
#pragma once

#include <string>

#include "openapi3/schema_formats.h"

namespace norq::gateway::internal::jsonschema {

extern const openapi3::FormatTable<std::string>& FormatCheckers;

}  // namespace norq::gateway::internal::jsonschema
