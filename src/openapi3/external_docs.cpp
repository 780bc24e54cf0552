/*
 * Binds the external documentation record to its JSON keys and validates it: the URL must be
 * present and parse as a URI before the extensions are looked at.
 */
#include "openapi3/external_docs.h"

#include "base/gofmt.h"
#include "openapi3/object_codec.h"
#include "openapi3/uri.h"

namespace norq::openapi3 {

NORQ_RECORD(ExternalDocsBis, "openapi3", (Extensions, R"(json:"-")"),
            (Origin, R"(json:"__origin__,omitempty")"),
            (Description, R"(json:"description,omitempty")"), (URL, R"(json:"url,omitempty")"));

NORQ_OPENAPI3_OBJECT_CODEC(ExternalDocs, true)

}  // namespace norq::openapi3

namespace norq::openapi3 {

base::Error ExternalDocs::Validate(const base::Context& c, const ValidationOptionList& opts) const {
  base::Context ctx = WithValidationOptions(c, opts);
  if (URL.empty()) return base::New("url is required");
  URI u;
  // The parsed URI is dropped, as just the error matters; %w keeps the parser's error wrapped
  // inside the new one.
  if (auto err = ParseURI(URL, &u)) return base::Errorf("url is incorrect: %w", err);
  return validateExtensions(ctx, Extensions);
}

}  // namespace norq::openapi3
