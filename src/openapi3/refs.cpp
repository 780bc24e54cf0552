/*
 * Holds the record instances of the wrappers that the header declares extern; the includes supply
 * the value types, which the header only forward-declares.
 */
#include "openapi3/refs.h"

#include "openapi3/example.h"
#include "openapi3/media_type.h"
#include "openapi3/parameter.h"
#include "openapi3/paths.h"
#include "openapi3/request_body.h"
#include "openapi3/response.h"
#include "openapi3/schema.h"
#include "openapi3/security_scheme.h"

namespace norq::openapi3 {

// A wrapper added to the header needs its line here too.
NORQ_RECORD_INSTANCE(CallbackRef)
NORQ_RECORD_INSTANCE(ExampleRef)
NORQ_RECORD_INSTANCE(HeaderRef)
NORQ_RECORD_INSTANCE(LinkRef)
NORQ_RECORD_INSTANCE(ParameterRef)
NORQ_RECORD_INSTANCE(RequestBodyRef)
NORQ_RECORD_INSTANCE(ResponseRef)
NORQ_RECORD_INSTANCE(SchemaRef)
NORQ_RECORD_INSTANCE(SecuritySchemeRef)

}  // namespace norq::openapi3
