/*
 * Builder methods that change the object in place and return it, so calls can be chained, and the
 * defaulting of an encoding's serialization method. Inline schemas, examples and headers are
 * wrapped in a ref before they are stored; the maps replace an entry under the same name.
 */
#include "openapi3/example.h"
#include "openapi3/media_type.h"
#include "openapi3/schema.h"

namespace norq::openapi3 {

MediaType& MediaType::WithSchema(reflect::Ptr<openapi3::Schema> s) {
  Schema = s ? openapi3::Schema::NewRef(std::move(s)) : nullptr;
  return *this;
}

MediaType& MediaType::WithSchemaRef(reflect::Ptr<SchemaRef> ref) {
  Schema = std::move(ref);
  return *this;
}

MediaType& MediaType::WithExample(const std::string& name, reflect::Dynamic value) {
  auto example = reflect::Ptr<openapi3::Example>::Make();
  example->Value = std::move(value);
  auto ref = reflect::Ptr<ExampleRef>::Make();
  ref->Value = std::move(example);
  Examples[name] = std::move(ref);
  return *this;
}

MediaType& MediaType::WithEncoding(const std::string& name, reflect::Ptr<openapi3::Encoding> e) {
  Encoding[name] = std::move(e);
  return *this;
}

openapi3::SerializationMethod EncodingSerializationMethod(const Encoding* e) {
  openapi3::SerializationMethod m{"form", true};
  if (!e) return m;
  if (!e->Style.empty()) m.Style = e->Style;
  // Explode is a pointer, so an explicit false differs from unset: with no style and explode false
  // the result is "form" and false.
  if (e->Explode) m.Explode = *e->Explode;
  return m;
}

openapi3::SerializationMethod Encoding::SerializationMethod() const {
  return EncodingSerializationMethod(this);
}

Encoding& Encoding::WithHeader(const std::string& name, reflect::Ptr<Header> header) {
  auto ref = reflect::Ptr<HeaderRef>::Make();
  // A null header is stored too, as a ref without a value.
  ref->Value = std::move(header);
  Headers[name] = std::move(ref);
  return *this;
}

Encoding& Encoding::WithHeaderRef(const std::string& name, reflect::Ptr<HeaderRef> ref) {
  Headers[name] = std::move(ref);
  return *this;
}

}  // namespace norq::openapi3
