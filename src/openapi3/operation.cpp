/*
 * Ties an operation's members to their JSON keys, supplies its codec, and adds inline parameters
 * and responses by wrapping them in reference objects whose Value is set.
 */
#include "openapi3/operation.h"

#include "openapi3/object_codec.h"
#include "openapi3/paths.h"
#include "openapi3/request_body.h"

namespace norq::openapi3 {

NORQ_RECORD(OperationBis, "openapi3", (Extensions, R"(json:"-")"),
            (Origin, R"(json:"__origin__,omitempty")"), (Tags, R"(json:"tags,omitempty")"),
            (Summary, R"(json:"summary,omitempty")"),
            (Description, R"(json:"description,omitempty")"),
            (OperationID, R"(json:"operationId,omitempty")"),
            (Parameters, R"(json:"parameters,omitempty")"),
            (RequestBody, R"(json:"requestBody,omitempty")"),
            (Responses, R"(json:"responses" oas:"always")"),
            (Callbacks, R"(json:"callbacks,omitempty")"),
            (Deprecated, R"(json:"deprecated,omitempty")"),
            (Security, R"(json:"security,omitempty")"), (Servers, R"(json:"servers,omitempty")"),
            (ExternalDocs, R"(json:"externalDocs,omitempty")"));

// true goes with the record's Origin member; the root, which has none, passes false.
NORQ_OPENAPI3_OBJECT_CODEC(Operation, true)

void Operation::AddParameter(reflect::Ptr<Parameter> p) {
  auto ref = reflect::Ptr<ParameterRef>::Make();
  ref->Value = std::move(p);
  Parameters.push_back(std::move(ref));
}

void Operation::AddResponse(int status, reflect::Ptr<Response> response) {
  // 200 becomes "200" and 1 becomes "1" without padding, while 0, -5 and 1000 become "default", so
  // such statuses share one key.
  std::string key = status >= 1 && status < 1000 ? std::to_string(status) : "default";
  // Set needs an object, and Responses is null until one is made.
  if (!Responses) Responses = NewResponses();
  auto ref = reflect::Ptr<ResponseRef>::Make();
  ref->Value = std::move(response);
  Responses->Set(std::move(key), std::move(ref));
}

}  // namespace norq::openapi3
