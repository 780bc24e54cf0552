/*
 * Binds the metadata records to their JSON keys and validates them. Info checks its contact and
 * licence before its own required strings, and each record leaves its extensions to the end, so
 * the first failure in that order is the one reported.
 */
#include "openapi3/info.h"

#include "base/gofmt.h"
#include "openapi3/object_codec.h"

namespace norq::openapi3 {

NORQ_RECORD(ContactBis, "openapi3", (Extensions, R"(json:"-")"),
            (Origin, R"(json:"__origin__,omitempty")"), (Name, R"(json:"name,omitempty")"),
            (URL, R"(json:"url,omitempty")"), (Email, R"(json:"email,omitempty")"));
NORQ_RECORD(LicenseBis, "openapi3", (Extensions, R"(json:"-")"),
            (Origin, R"(json:"__origin__,omitempty")"), (Name, R"(json:"name" oas:"always")"),
            (URL, R"(json:"url,omitempty")"), (Identifier, R"(json:"identifier,omitempty")"));
// The keys come from these tags, not from the member names. Title and Version have no omitempty,
// so they are written even when empty.
NORQ_RECORD(InfoBis, "openapi3", (Extensions, R"(json:"-")"),
            (Origin, R"(json:"__origin__,omitempty")"), (Title, R"(json:"title" oas:"always")"),
            (Summary, R"(json:"summary,omitempty")"),
            (Description, R"(json:"description,omitempty")"),
            (TermsOfService, R"(json:"termsOfService,omitempty")"),
            (Contact, R"(json:"contact,omitempty")"), (License, R"(json:"license,omitempty")"),
            (Version, R"(json:"version" oas:"always")"));

NORQ_OPENAPI3_OBJECT_CODEC(Contact, true)
NORQ_OPENAPI3_OBJECT_CODEC(License, true)
NORQ_OPENAPI3_OBJECT_CODEC(Info, true)

}  // namespace norq::openapi3

namespace norq::openapi3 {

base::Error Contact::Validate(const base::Context& c, const ValidationOptionList& opts) const {
  return validateExtensions(WithValidationOptions(c, opts), Extensions);
}

base::Error License::Validate(const base::Context& c, const ValidationOptionList& opts) const {
  base::Context ctx = WithValidationOptions(c, opts);
  if (Name.empty()) return base::New("value of license name must be a non-empty string");
  return validateExtensions(ctx, Extensions);
}

base::Error Info::Validate(const base::Context& c, const ValidationOptionList& opts) const {
  base::Context ctx = WithValidationOptions(c, opts);
  // Inside Info, Contact and License name the members, which hide the types. The nested calls pass
  // no options because ctx already carries the merged ones.
  if (Contact) {
    if (auto err = Contact->Validate(ctx)) return err;
  }
  if (License) {
    if (auto err = License->Validate(ctx)) return err;
  }
  // Version comes before title, so a document lacking both is reported for its version.
  if (Version.empty()) return base::New("value of version must be a non-empty string");
  if (Title.empty()) return base::New("value of title must be a non-empty string");
  return validateExtensions(ctx, Extensions);
}

}  // namespace norq::openapi3
