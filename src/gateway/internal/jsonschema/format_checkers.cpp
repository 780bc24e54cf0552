/*
 * Binds a reference to the OpenAPI library's table, copying nothing.
 */
#include "gateway/internal/jsonschema/format_checkers.h"

namespace norq::gateway::internal::jsonschema {

const openapi3::FormatTable<std::string>& FormatCheckers = openapi3::SchemaStringFormats();

}  // namespace norq::gateway::internal::jsonschema
