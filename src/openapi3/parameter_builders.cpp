/*
 * Sets parameter fields through chainable calls and works out a header's style and explode.
 */
#include "openapi3/parameter.h"
#include "openapi3/schema.h"

namespace norq::openapi3 {

Parameter& Parameter::WithDescription(std::string v) {
  Description = std::move(v);
  return *this;
}

Parameter& Parameter::WithRequired(bool v) {
  Required = v;
  return *this;
}

Parameter& Parameter::WithSchema(reflect::Ptr<openapi3::Schema> s) {
  // A null schema must not be wrapped: Schema itself becomes null, so omitempty leaves the key out
  // when writing.
  Schema = s ? openapi3::Schema::NewRef(std::move(s)) : nullptr;
  return *this;
}

openapi3::SerializationMethod Header::SerializationMethod() const {
  return {Parameter.Style.empty() ? "simple" : Parameter.Style,
          Parameter.Explode ? *Parameter.Explode : false};
}

}  // namespace norq::openapi3
