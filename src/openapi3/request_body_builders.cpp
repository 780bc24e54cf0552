/*
 * Builds request bodies in code through setters that change the body in place and return it for
 * chaining. The schema setters go through ContentForNames, and the JSON and form-data forms are
 * the same calls with one fixed name. Each schema setter replaces the whole Content, so a later
 * call discards the media types of an earlier one.
 */
#include "openapi3/media_type.h"
#include "openapi3/request_body.h"
#include "openapi3/schema.h"

namespace norq::openapi3 {

namespace {

constexpr std::string_view kJSONMediaType = "application/json";
constexpr std::string_view kFormDataMediaType = "multipart/form-data";

// One new media type per name, "*/*" standing for none; each made by make.
template <class F>
Content ContentForNames(const std::vector<std::string>& consumes, F make) {
  Content c;
  if (consumes.empty()) {
    c["*/*"] = make();
    return c;
  }
  // A repeated name replaces its earlier media type, so two equal names leave one entry.
  for (const std::string& name : consumes) c[name] = make();
  return c;
}

reflect::Ptr<MediaType> MediaTypeWithSchemaRef(reflect::Ptr<SchemaRef> ref) {
  auto mt = reflect::Ptr<MediaType>::Make();
  mt->WithSchemaRef(std::move(ref));
  return mt;
}

reflect::Ptr<MediaType> MediaTypeWithSchema(reflect::Ptr<Schema> s) {
  auto mt = reflect::Ptr<MediaType>::Make();
  mt->WithSchema(std::move(s));
  return mt;
}

}  // namespace

RequestBody& RequestBody::WithDescription(std::string v) {
  Description = std::move(v);
  return *this;
}

RequestBody& RequestBody::WithRequired(bool v) {
  Required = v;
  return *this;
}

RequestBody& RequestBody::WithContent(openapi3::Content content) {
  Content = std::move(content);
  return *this;
}

RequestBody& RequestBody::WithSchemaRef(reflect::Ptr<SchemaRef> ref,
                                        const std::vector<std::string>& consumes) {
  // The lambda runs once per name, so it copies the pointer; moving it would leave later media
  // types without a schema. They all share one SchemaRef, and a change made through one shows in
  // the others.
  Content = ContentForNames(consumes, [&] { return MediaTypeWithSchemaRef(ref); });
  return *this;
}

RequestBody& RequestBody::WithSchema(reflect::Ptr<Schema> s,
                                     const std::vector<std::string>& consumes) {
  // Copied per name for the same reason; the wrappers differ but the Schema behind them is shared.
  Content = ContentForNames(consumes, [&] { return MediaTypeWithSchema(s); });
  return *this;
}

RequestBody& RequestBody::WithJSONSchemaRef(reflect::Ptr<SchemaRef> ref) {
  return WithSchemaRef(std::move(ref), {std::string(kJSONMediaType)});
}

RequestBody& RequestBody::WithJSONSchema(reflect::Ptr<Schema> s) {
  return WithSchema(std::move(s), {std::string(kJSONMediaType)});
}

RequestBody& RequestBody::WithFormDataSchemaRef(reflect::Ptr<SchemaRef> ref) {
  return WithSchemaRef(std::move(ref), {std::string(kFormDataMediaType)});
}

RequestBody& RequestBody::WithFormDataSchema(reflect::Ptr<Schema> s) {
  return WithSchema(std::move(s), {std::string(kFormDataMediaType)});
}

reflect::Ptr<MediaType> RequestBody::GetMediaType(std::string_view mediaType) const {
  auto it = Content.find(mediaType);
  // Null can also mean that the name is present with a null media type.
  return it == Content.end() ? nullptr : it->second;
}

}  // namespace norq::openapi3
