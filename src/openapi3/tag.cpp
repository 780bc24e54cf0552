/*
 * Finds tags by name and validates them, passing over null entries in both cases. Tags::Validate
 * runs Tag::Validate in list order, which checks the external docs before the extensions, and the
 * first error is returned.
 */
#include "openapi3/tag.h"

#include "base/gofmt.h"
#include "openapi3/object_codec.h"
#include "openapi3/uri.h"

namespace norq::openapi3 {

NORQ_RECORD(TagBis, "openapi3", (Extensions, R"(json:"-")"),
            (Origin, R"(json:"__origin__,omitempty")"), (Name, R"(json:"name,omitempty")"),
            (Description, R"(json:"description,omitempty")"),
            (ExternalDocs, R"(json:"externalDocs,omitempty")"));

NORQ_OPENAPI3_OBJECT_CODEC(Tag, true)

Tag* Tags::Get(std::string_view name) const {
  for (const auto& t : *this) {
    // The comparison is exact, including case. The pointer returned refers to the tag held by the
    // list, so it must not outlive it.
    if (t && t->Name == name) return t.get();
  }
  return nullptr;
}

}  // namespace norq::openapi3

namespace norq::openapi3 {

base::Error Tag::Validate(const base::Context& c, const ValidationOptionList& opts) const {
  base::Context ctx = WithValidationOptions(c, opts);
  if (ExternalDocs) {
    if (auto err = ExternalDocs->Validate(ctx))
      return base::Errorf("invalid external docs: %w", err);
  }
  return validateExtensions(ctx, Extensions);
}

base::Error Tags::Validate(const base::Context& c, const ValidationOptionList& opts) const {
  base::Context ctx = WithValidationOptions(c, opts);
  for (const auto& t : *this) {
    if (!t) continue;
    if (auto err = t->Validate(ctx)) return err;
  }
  return {};
}

}  // namespace norq::openapi3
