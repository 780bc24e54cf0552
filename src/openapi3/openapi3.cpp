/*
 * Ties the root's members to their JSON keys, supplies its codec and adds operations to a document
 * built in code.
 */
#include "openapi3/openapi3.h"

#include "openapi3/object_codec.h"

namespace norq::openapi3 {

NORQ_RECORD(TBis, "openapi3", (Extensions, R"(json:"-")"),
            (OpenAPI, R"(json:"openapi" oas:"always")"),
            (Components, R"(json:"components,omitempty")"), (Info, R"(json:"info" oas:"always")"),
            (Paths, R"(json:"paths" oas:"always")"), (Security, R"(json:"security,omitempty")"),
            (Servers, R"(json:"servers,omitempty")"), (Tags, R"(json:"tags,omitempty")"),
            (ExternalDocs, R"(json:"externalDocs,omitempty")"),
            (Webhooks, R"(json:"webhooks,omitempty")"),
            (JSONSchemaDialect, R"(json:"jsonSchemaDialect,omitempty")"));

NORQ_OPENAPI3_OBJECT_CODEC(T, false)

void T::AddOperation(const std::string& path, std::string_view method, reflect::Ptr<Operation> op) {
  if (!Paths) Paths = NewPaths();
  reflect::Ptr<PathItem> item = Paths->Value(path);
  if (!item) {
    item = reflect::Ptr<PathItem>::Make();
    Paths->Set(path, item);
  }
  // SetOperation throws for a method name it does not know, by which time a new path item is
  // already stored, so the path stays in Paths without that operation.
  item->SetOperation(method, std::move(op));
}

}  // namespace norq::openapi3
