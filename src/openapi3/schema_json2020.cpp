// The JSON Schema 2020-12 path of value validation: the schema written as
// JSON, rewritten from the OpenAPI dialect, compiled by the validator of
// jsonschema/, and its error tree turned into SchemaError records.

#include "base/gofmt.h"
#include "encoding/json/decode.h"
#include "openapi3/jsonschema/compiler.h"
#include "openapi3/jsonschema/validation_error.h"
#include "openapi3/schema_error.h"
#include "openapi3/schema_visit.h"

namespace norq::openapi3 {

namespace json = encoding::json;
using reflect::Dynamic;
using Object = Dynamic::Object;
using List = Dynamic::List;

namespace internal {

// Never contacted: the schema is the compiler's only resource.
constexpr std::string_view kSchemaResourceURI = "https://schema.example.com/schema.json";

// Works in place and calls itself on each subschema it finds under the keywords listed below. For
// example, {"type": "string", "nullable": true} becomes {"type": ["string", "null"]}.
void transformOpenAPIToJSONSchema(Object& o) {
  if (auto it = o.find("nullable"); it != o.end()) {
    if (auto* b = it->second.As<bool>(); b && *b) {
      if (auto t = o.find("type"); t != o.end()) {
        // Only a single type name is widened; a type that is already a list stays as it is.
        if (auto* name = t->second.As<std::string>()) {
          List types = List::Empty();
          types.push_back(Dynamic::Of(*name));
          types.push_back(Dynamic::Of(std::string("null")));
          t->second = Dynamic::Of(std::move(types));
        }
      }
      o.erase("nullable");
    }
  }
  // OpenAPI 3.0 uses a boolean flag beside the bound, while 2020-12 puts the number in the
  // exclusive keyword itself: {"minimum": 5, "exclusiveMinimum": true} becomes
  // {"exclusiveMinimum": 5}. An exclusive keyword that is already a number has no flag and is left
  // alone.
  for (auto [exclusive, bound] :
       {std::pair{"exclusiveMinimum", "minimum"}, std::pair{"exclusiveMaximum", "maximum"}}) {
    auto ex = o.find(exclusive);
    auto b = o.find(bound);
    if (ex == o.end() || b == o.end()) continue;
    auto* flag = ex->second.As<bool>();
    bool number = b->second.As<double>() || b->second.As<reflect::Number>();
    if (flag && *flag && number) {
      // The bound has to be copied before the erase, which ends the life of the element b points
      // to.
      ex->second = b->second;
      o.erase(bound);
    }
  }
  for (const char* k : {"discriminator", "xml", "externalDocs", "example"}) o.erase(k);
  for (const char* k : {"additionalProperties", "items", "not"}) {
    if (auto it = o.find(k); it != o.end()) {
      // additionalProperties may also be a boolean; it is then no Object and is skipped.
      if (auto* sub = it->second.MutableAs<Object>()) transformOpenAPIToJSONSchema(*sub);
    }
  }
  // The properties object is a map of names and not a schema, so only its values are rewritten. A
  // property that happens to be called "nullable" or "example" therefore survives.
  if (auto it = o.find("properties"); it != o.end()) {
    if (auto* props = it->second.MutableAs<Object>()) {
      for (auto& [name, sub] : *props) {
        if (auto* so = sub.MutableAs<Object>()) transformOpenAPIToJSONSchema(*so);
      }
    }
  }
  for (const char* k : {"oneOf", "anyOf", "allOf"}) {
    if (auto it = o.find(k); it != o.end()) {
      if (auto* list = it->second.MutableAs<List>()) {
        for (Dynamic& e : *list) {
          if (auto* so = e.MutableAs<Object>()) transformOpenAPIToJSONSchema(*so);
        }
      }
    }
  }
}

namespace {

struct jsonSchemaValidator {
  std::unique_ptr<jsonschema::Compiler> compiler;
  std::shared_ptr<const jsonschema::Schema> schema;
};

// Goes through JSON text so that the rewrite works on a separate document and leaves s untouched.
// *out is written only after every step has succeeded.
base::Error newJSONSchemaValidator(const Schema& s, jsonSchemaValidator* out) {
  std::string data;
  if (base::Error err = s.MarshalJSON(&data)) {
    return base::Errorf("failed to marshal schema: %w", err);
  }
  Dynamic doc;
  if (base::Error err = json::Unmarshal(data, &doc)) {
    return base::Errorf("failed to unmarshal schema: %w", err);
  }
  if (auto* o = doc.MutableAs<Object>()) transformOpenAPIToJSONSchema(*o);
  auto compiler = std::make_unique<jsonschema::Compiler>();
  compiler->SetDefaultDraft(jsonschema::Draft::k2020_12);
  if (base::Error err = compiler->AddResource(kSchemaResourceURI, std::move(doc))) {
    return base::Errorf("failed to add schema resource: %w", err);
  }
  std::shared_ptr<const jsonschema::Schema> compiled;
  if (base::Error err = compiler->Compile(kSchemaResourceURI, &compiled)) {
    return base::Errorf("failed to compile schema: %w", err);
  }
  out->compiler = std::move(compiler);
  out->schema = std::move(compiled);
  return {};
}

// Turns one node of the validator's error tree, and the nodes below it, into SchemaErrors. The
// location becomes part of the Reason text, as in "error at "/pet/name": ", and reversePath stays
// empty. parent is the path of the node above, empty at the top, where a root location then gives
// no prefix at all.
base::Error formatValidationError(const jsonschema::ValidationError& node,
                                  const std::string& parent) {
  std::string path = "/";
  for (size_t i = 0; i < node.InstanceLocation().size(); ++i) {
    if (i) path += '/';
    path += node.InstanceLocation()[i];
  }
  // The validator's instance locations are absolute, so a cause already
  // names the whole path from the root: prefixing the parent's path would
  // repeat it. Only the root location gives way to the parent's.
  if (path == "/") path = parent;
  std::string msg;
  if (!path.empty()) msg = base::Sprintf("error at \"%s\": ", path);
  msg += node.Text();
  auto e = std::make_shared<SchemaError>();
  e->Reason = std::move(msg);
  std::vector<base::Error> causes;
  for (const base::Error& c : node.Causes()) {
    // Causes of any other type are passed over.
    if (auto* v = dynamic_cast<const jsonschema::ValidationError*>(c.Impl())) {
      causes.push_back(formatValidationError(*v, path));
    }
  }
  // A leaf gets no Origin, so its text is its own Reason. A node with causes shows the joined
  // texts of its causes instead.
  if (!causes.empty()) {
    e->Origin = base::Errorf("validation failed due to: %w", NewMultiError(std::move(causes)));
  }
  return base::Error(std::move(e));
}

// The empty parent stands for the root. An error that holds no ValidationError is returned as it
// came.
base::Error convertJSONSchemaError(const base::Error& err) {
  if (auto* v = base::As<jsonschema::ValidationError>(err)) return formatValidationError(*v, "");
  return err;
}

}  // namespace

// Builds the validator anew on each call. If the schema cannot be written, rewritten or compiled
// for 2020-12, the value is judged by visitJSON instead and the build error is not reported.
base::Error visitJSONWithJSONSchema(const Schema& s, schemaValidationSettings& st,
                                    const Dynamic& value) {
  jsonSchemaValidator v;
  if (newJSONSchemaValidator(s, &v)) return visitJSON(s, st, value);
  if (base::Error err = v.schema->Validate(value)) return convertJSONSchemaError(err);
  return {};
}

}  // namespace internal
}  // namespace norq::openapi3
