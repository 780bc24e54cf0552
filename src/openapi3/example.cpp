/*
 * Binds the example, link and discriminator records to their JSON keys, sets up their codecs and
 * validates them. The field lists belong to the Bis bases, while the codec methods and Validate
 * sit on the derived types. Each Validate merges the options into the context and ends with the
 * extensions, so a record's own rule is reported before an extension error.
 */
#include "openapi3/example.h"

#include "base/gofmt.h"
#include "openapi3/object_codec.h"

namespace norq::openapi3 {

// Extensions must stay first in these lists, as the pointer lookup reads a shadow's first field as
// the extension map.
NORQ_RECORD(ExampleBis, "openapi3", (Extensions, R"(json:"-")"),
            (Origin, R"(json:"__origin__,omitempty")"), (Summary, R"(json:"summary,omitempty")"),
            (Description, R"(json:"description,omitempty")"), (Value, R"(json:"value,omitempty")"),
            (ExternalValue, R"(json:"externalValue,omitempty")"));
NORQ_RECORD(LinkBis, "openapi3", (Extensions, R"(json:"-")"),
            (Origin, R"(json:"__origin__,omitempty")"),
            (OperationRef, R"(json:"operationRef,omitempty")"),
            (OperationID, R"(json:"operationId,omitempty")"),
            (Description, R"(json:"description,omitempty")"),
            (Parameters, R"(json:"parameters,omitempty")"), (Server, R"(json:"server,omitempty")"),
            (RequestBody, R"(json:"requestBody,omitempty")"));
NORQ_RECORD(DiscriminatorBis, "openapi3", (Extensions, R"(json:"-")"),
            (Origin, R"(json:"__origin__,omitempty")"),
            (PropertyName, R"(json:"propertyName" oas:"always")"),
            (Mapping, R"(json:"mapping,omitempty")"));

NORQ_OPENAPI3_OBJECT_CODEC(Example, true)
NORQ_OPENAPI3_OBJECT_CODEC(Link, true)
NORQ_OPENAPI3_OBJECT_CODEC(Discriminator, true)

}  // namespace norq::openapi3

namespace norq::openapi3 {

base::Error Example::Validate(const base::Context& c, const ValidationOptionList& opts) const {
  base::Context ctx = WithValidationOptions(c, opts);
  // Exactly one of the two has to be set. Value is nil for an explicit null as well as for a
  // missing member, so {"value": null} alone ends in the "no value" error below.
  if (!Value.IsNil() && !ExternalValue.empty()) {
    return base::New("value and externalValue are mutually exclusive");
  }
  if (Value.IsNil() && ExternalValue.empty()) return base::New("no value or externalValue field");
  return validateExtensions(ctx, Extensions);
}

base::Error Link::Validate(const base::Context& c, const ValidationOptionList& opts) const {
  base::Context ctx = WithValidationOptions(c, opts);
  // Exactly one way of naming the operation is required. Whether that operation exists is not
  // looked up here.
  if (OperationID.empty() && OperationRef.empty()) {
    return base::New("missing operationId or operationRef on link");
  }
  if (!OperationID.empty() && !OperationRef.empty()) {
    return base::Errorf("operationId %q and operationRef %q are mutually exclusive", OperationID,
                        OperationRef);
  }
  return validateExtensions(ctx, Extensions);
}

base::Error Discriminator::Validate(const base::Context& c,
                                    const ValidationOptionList& opts) const {
  return validateExtensions(WithValidationOptions(c, opts), Extensions);
}

}  // namespace norq::openapi3
