// The JSON Schema 2020-12 meta-schema and its vocabulary meta-schemas,
// built in so that "$schema" and references to them resolve without any
// download.
//
// Thread-safety: read-only data.
#pragma once

#include <string_view>

namespace norq::openapi3::jsonschema {

// The JSON text of the built-in meta-schema with that URI (no fragment);
// empty when there is none.
std::string_view MetaSchemaText(std::string_view uri);

}  // namespace norq::openapi3::jsonschema
