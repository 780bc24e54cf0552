/*
 * Gives XMLBis its JSON field names, sets up the XML codec by macro and validates an XML object
 * solely by its extra sibling fields.
 */
#include "openapi3/xml.h"

#include "openapi3/object_codec.h"

namespace norq::openapi3 {

NORQ_RECORD(XMLBis, "openapi3", (Extensions, R"(json:"-")"),
            (Origin, R"(json:"__origin__,omitempty")"), (Name, R"(json:"name,omitempty")"),
            (Namespace, R"(json:"namespace,omitempty")"), (Prefix, R"(json:"prefix,omitempty")"),
            (Attribute, R"(json:"attribute,omitempty")"), (Wrapped, R"(json:"wrapped,omitempty")"));

NORQ_OPENAPI3_OBJECT_CODEC(XML, true)

}  // namespace norq::openapi3

namespace norq::openapi3 {

base::Error XML::Validate(const base::Context& c, const ValidationOptionList& opts) const {
  // With no opts, the record already in c still decides which siblings are allowed.
  return validateExtensions(WithValidationOptions(c, opts), Extensions);
}

}  // namespace norq::openapi3
