/*
 * Gives the shadow records of Encoding and MediaType their JSON keys and defines the codec methods
 * on top of these descriptions; each codec plan is built from them on first use.
 */
#include "openapi3/media_type.h"

#include "openapi3/object_codec.h"
#include "openapi3/parameter.h"
#include "openapi3/schema.h"

namespace norq::openapi3 {

// The tag "-" keeps Extensions from being a key itself; the codec writes its entries beside the
// fields.
NORQ_RECORD(EncodingBis, "openapi3", (Extensions, R"(json:"-")"),
            (Origin, R"(json:"__origin__,omitempty")"),
            (ContentType, R"(json:"contentType,omitempty")"),
            (Headers, R"(json:"headers,omitempty")"), (Style, R"(json:"style,omitempty")"),
            (Explode, R"(json:"explode,omitempty")"),
            (AllowReserved, R"(json:"allowReserved,omitempty")"));
NORQ_RECORD(MediaTypeBis, "openapi3", (Extensions, R"(json:"-")"),
            (Origin, R"(json:"__origin__,omitempty")"), (Schema, R"(json:"schema,omitempty")"),
            (Example, R"(json:"example,omitempty")"), (Examples, R"(json:"examples,omitempty")"),
            (Encoding, R"(json:"encoding,omitempty")"));

NORQ_OPENAPI3_OBJECT_CODEC(Encoding, true)
NORQ_OPENAPI3_OBJECT_CODEC(MediaType, true)

}  // namespace norq::openapi3
