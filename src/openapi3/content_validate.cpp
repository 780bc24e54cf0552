// Validation of request bodies, responses, content, media types, encodings
// and headers.
//
// Bodies validate their examples as request data and responses as response
// data, each in a context of its own, so that no verdict depends on what
// was validated before it.

#include "base/gofmt.h"
#include "openapi3/example.h"
#include "openapi3/media_type.h"
#include "openapi3/parameter.h"
#include "openapi3/request_body.h"
#include "openapi3/response.h"
#include "openapi3/schema.h"
#include "openapi3/schema_visit.h"

namespace norq::openapi3 {

namespace {

// Returns a context in which exactly one of the two example flags is set, for the caller to pass
// down in place of its own. When example validation is off, ctx comes back unchanged.
base::Context InExampleMode(const base::Context& ctx, bool request) {
  if (getValidationOptions(ctx).examplesValidationDisabled) return ctx;
  return WithChangedValidationOptions(ctx, [request](ValidationOptions& o) {
    o.examplesValidationAsReq = request;
    o.examplesValidationAsRes = !request;
  });
}

}  // namespace

base::Error RequestBody::Validate(const base::Context& c, const ValidationOptionList& opts) const {
  base::Context ctx = WithValidationOptions(c, opts);
  // IsNil separates absent content from an empty map, which passes this check.
  if (Content.IsNil()) return base::New("content of the request body is required");
  // Request mode is given to the content only; the extensions are checked in the plain context.
  if (auto err = Content.Validate(InExampleMode(ctx, true))) return err;
  return validateExtensions(ctx, Extensions);
}

base::Error Responses::Validate(const base::Context& c, const ValidationOptionList& opts) const {
  base::Context ctx = WithValidationOptions(c, opts);
  if (Len() == 0) return base::New("the responses object MUST contain at least one response code");
  // The first failing response ends the walk, and its error is returned without the status code. A
  // null entry is skipped.
  for (const auto& [key, ref] : Map()) {
    if (!ref) continue;
    if (auto err = ref->Validate(ctx)) return err;
  }
  return validateExtensions(ctx, Extensions);
}

base::Error Response::Validate(const base::Context& c, const ValidationOptionList& opts) const {
  base::Context outer = WithValidationOptions(c, opts);
  // Description is tested for presence, so "description":"" passes while a missing one fails.
  if (!Description) return base::New("a short description of the response is required");
  // The mode is set once here, so that the headers and links get it as well as the content.
  base::Context ctx = InExampleMode(outer, false);
  if (!Content.IsNil()) {
    if (auto err = Content.Validate(ctx)) return err;
  }
  for (const auto& [name, h] : Headers) {
    if (!h) continue;
    if (auto err = h->Validate(ctx)) return err;
  }
  for (const auto& [name, l] : Links) {
    if (!l) continue;
    if (auto err = l->Validate(ctx)) return err;
  }
  // This takes outer and not ctx, so the extensions do not see the response mode.
  return validateExtensions(outer, Extensions);
}

base::Error Content::Validate(const base::Context& c, const ValidationOptionList& opts) const {
  base::Context ctx = WithValidationOptions(c, opts);
  for (const auto& [name, mt] : *this) {
    // A null entry is skipped, not reported.
    if (!mt) continue;
    if (auto err = mt->Validate(ctx)) return err;
  }
  return {};
}

base::Error MediaType::Validate(const base::Context& c, const ValidationOptionList& opts) const {
  base::Context ctx = WithValidationOptions(c, opts);
  // Everything about examples hangs on a schema: without one, neither the exclusivity rule nor the
  // values are checked.
  if (Schema) {
    if (auto err = Schema->Validate(ctx)) return err;
    // This test comes before the option is read, so the clash is reported even with example
    // validation off.
    if (!Example.IsNil() && !Examples.IsNil()) {
      return base::New("example and examples are mutually exclusive");
    }
    if (!getValidationOptions(ctx).examplesValidationDisabled) {
      // Schema->Validate has to run before this line: it reports an unresolved reference, for
      // which Value would have nothing to dereference.
      const openapi3::Schema& schema = *Schema->Value;
      if (!Example.IsNil()) {
        if (auto err = validateExampleValue(ctx, Example, schema)) {
          return base::Errorf("invalid example: %w", err);
        }
      }
      for (const auto& [name, ex] : Examples) {
        // A null entry gives no error. Otherwise the example object is checked first, and its
        // value is matched against the schema only when that passes and Value is set. Either error
        // gets the example's name as a prefix.
        base::Error err = ex ? ex->Validate(ctx) : base::Error();
        if (!err && ex && ex->Value) err = validateExampleValue(ctx, ex->Value->Value, schema);
        if (err) return base::Errorf("example %s: %w", name, err);
      }
    }
  }
  return validateExtensions(ctx, Extensions);
}

base::Error Encoding::Validate(const base::Context& c, const ValidationOptionList& opts) const {
  base::Context ctx = WithValidationOptions(c, opts);
  for (const auto& [name, h] : Headers) {
    // The name is checked even when its header is null.
    if (auto err = ValidateIdentifier(name)) return err;
    if (!h) continue;
    if (auto err = h->Validate(ctx)) return err;
  }
  const auto [style, explode] = SerializationMethod();
  // deepObject is accepted with explode=true alone, while the other three styles take either
  // value. A deepObject encoding with explode=false therefore ends in the error below.
  bool ok = style == "form" || style == "spaceDelimited" || style == "pipeDelimited" ||
            (style == "deepObject" && explode);
  if (!ok) {
    return base::Errorf(
        "serialization method with style=%q and explode=%v is not supported by media type", style,
        explode);
  }
  return validateExtensions(ctx, Extensions);
}

base::Error Header::Validate(const base::Context& c, const ValidationOptionList& opts) const {
  base::Context ctx = WithValidationOptions(c, opts);
  const openapi3::Parameter& p = Parameter;
  // A header keeps its data in a Parameter, so name and in can be filled by the input and have to
  // be refused here.
  if (!p.Name.empty()) {
    return base::New(
        "header 'name' MUST NOT be specified, it is given in the corresponding headers map");
  }
  if (!p.In.empty()) {
    return base::New("header 'in' MUST NOT be specified, it is implicitly in header");
  }
  const auto [style, explode] = SerializationMethod();
  // Only the style decides; explode is printed in the message but may have either value.
  if (style != "simple") {
    return base::Errorf(
        "header schema is invalid: %w",
        base::Errorf("serialization method with style=%q and explode=%v is not supported by a "
                     "header parameter",
                     style, explode));
  }
  // Equal sides mean both or neither: a schema plus content gives true == true, and a header with
  // nothing gives false == false. Having exactly one of the two makes the sides differ.
  if (bool(p.Schema) == !p.Content.empty()) {
    std::string record;
    // A true result means that writing failed; the message then shows an empty record instead of
    // partial text.
    if (MarshalJSON(&record)) record.clear();
    return base::Errorf(
        "header schema is invalid: %w",
        base::Errorf("parameter must contain exactly one of content and schema: %v", record));
  }
  if (p.Schema) {
    if (auto err = p.Schema->Validate(ctx))
      return base::Errorf("header schema is invalid: %w", err);
  }
  // When a schema is set, the content is known to be empty by now, so this matters only for a
  // header described by content. More than one entry is refused before any of them is validated.
  if (!p.Content.IsNil()) {
    base::Error err = p.Content.size() > 1
                          ? base::New("parameter content must only contain one entry")
                          : p.Content.Validate(ctx);
    if (err) return base::Errorf("header content is invalid: %w", err);
  }
  return {};
}

}  // namespace norq::openapi3
