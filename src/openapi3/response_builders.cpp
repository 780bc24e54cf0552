/*
 * Builds response maps and fills in single responses. NewResponses runs options, such as those
 * WithName makes, on a fresh container, while the With methods change a response in place and
 * return it so that calls chain.
 */
#include "openapi3/media_type.h"
#include "openapi3/response.h"
#include "openapi3/schema.h"

namespace norq::openapi3 {

reflect::Ptr<Responses> NewResponses(std::vector<std::function<void(Responses&)>> options) {
  auto r = reflect::Ptr<Responses>::Make();
  if (options.empty()) {
    auto ref = reflect::Ptr<ResponseRef>::Make();
    ref->Value = reflect::Ptr<Response>::Make();
    ref->Value->WithDescription("");
    r->Set("default", std::move(ref));
    return r;
  }
  r->MakeEntries();
  // Options run in vector order on one container, so a later one sees what earlier ones stored.
  for (const auto& option : options) option(*r);
  return r;
}

std::function<void(Responses&)> WithName(std::string name, reflect::Ptr<Response> response) {
  return [name = std::move(name), response = std::move(response)](Responses& r) {
    if (!response || name.empty()) return;
    auto ref = reflect::Ptr<ResponseRef>::Make();
    // The lambda keeps its Ptr, so running one option on two containers gives two wrappers around
    // the same Response.
    ref->Value = response;
    r.Set(name, std::move(ref));
  };
}

Response& Response::WithDescription(const std::string& v) {
  Description = reflect::Ptr<std::string>::Make(v);
  return *this;
}

Response& Response::WithContent(openapi3::Content content) {
  Content = std::move(content);
  return *this;
}

Response& Response::WithJSONSchema(reflect::Ptr<Schema> s) {
  auto mt = reflect::Ptr<MediaType>::Make();
  mt->WithSchema(std::move(s));
  Content = openapi3::Content{{"application/json", std::move(mt)}};
  return *this;
}

Response& Response::WithJSONSchemaRef(reflect::Ptr<SchemaRef> ref) {
  auto mt = reflect::Ptr<MediaType>::Make();
  mt->WithSchemaRef(std::move(ref));
  Content = openapi3::Content{{"application/json", std::move(mt)}};
  return *this;
}

}  // namespace norq::openapi3
