/*
 * Ties the fields of the components object to their JSON keys and defines its codec methods.
 */
#include "openapi3/components.h"

#include "openapi3/object_codec.h"

namespace norq::openapi3 {

// With omitempty an empty map is left out, so a components object read from {} is written back as
// {}.
NORQ_RECORD(ComponentsBis, "openapi3", (Extensions, R"(json:"-")"),
            (Origin, R"(json:"__origin__,omitempty")"), (Schemas, R"(json:"schemas,omitempty")"),
            (Parameters, R"(json:"parameters,omitempty")"),
            (Headers, R"(json:"headers,omitempty")"),
            (RequestBodies, R"(json:"requestBodies,omitempty")"),
            (Responses, R"(json:"responses,omitempty")"),
            (SecuritySchemes, R"(json:"securitySchemes,omitempty")"),
            (Examples, R"(json:"examples,omitempty")"), (Links, R"(json:"links,omitempty")"),
            (Callbacks, R"(json:"callbacks,omitempty")"));

NORQ_OPENAPI3_OBJECT_CODEC(Components, true)

}  // namespace norq::openapi3
