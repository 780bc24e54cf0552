/*
 * Ties the response record's fields to their JSON names and looks up the entry for a numeric
 * status.
 */
#include "openapi3/response.h"

#include "openapi3/container_codec.h"
#include "openapi3/example.h"
#include "openapi3/media_type.h"
#include "openapi3/object_codec.h"
#include "openapi3/parameter.h"

namespace norq::openapi3 {

NORQ_RECORD(ResponseBis, "openapi3", (Extensions, R"(json:"-")"),
            (Origin, R"(json:"__origin__,omitempty")"),
            (Description, R"(json:"description,omitempty")"),
            (Headers, R"(json:"headers,omitempty")"), (Content, R"(json:"content,omitempty")"),
            (Links, R"(json:"links,omitempty")"));

NORQ_OPENAPI3_OBJECT_CODEC(Response, true)
NORQ_OPENAPI3_CONTAINER_CODEC(Responses)

reflect::Ptr<ResponseRef> Responses::Status(int status) const {
  if (auto r = Value(std::to_string(status))) return r;
  // Only the range fallback is bounded, since the exact key was tried first: 404 falls back to
  // "4XX", while 99 can match just "99".
  if (status < 100 || status > 599) return nullptr;
  return Value(std::to_string(status / 100) + "XX");
}

}  // namespace norq::openapi3
