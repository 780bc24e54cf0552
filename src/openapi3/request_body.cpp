/*
 * Ties the fields of RequestBodyBis to their JSON keys and supplies the codec methods that
 * RequestBody declares.
 */
#include "openapi3/request_body.h"

#include "openapi3/media_type.h"
#include "openapi3/object_codec.h"

namespace norq::openapi3 {

// With omitempty, a false Required is not written.
NORQ_RECORD(RequestBodyBis, "openapi3", (Extensions, R"(json:"-")"),
            (Origin, R"(json:"__origin__,omitempty")"),
            (Description, R"(json:"description,omitempty")"),
            (Required, R"(json:"required,omitempty")"),
            (Content, R"(json:"content" oas:"always")"));

NORQ_OPENAPI3_OBJECT_CODEC(RequestBody, true)

}  // namespace norq::openapi3
