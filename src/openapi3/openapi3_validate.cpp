// Validation of a whole document from its root, and of its components.

#include "base/gofmt.h"
#include "openapi3/example.h"
#include "openapi3/media_type.h"
#include "openapi3/openapi3.h"
#include "openapi3/request_body.h"
#include "openapi3/schema.h"
#include "openapi3/security_scheme.h"

namespace norq::openapi3 {

namespace {

// Checks one component map entry by entry and stops at the first failure. The name is tested
// before the value, and a null value passes once its name is valid. wrap needs %q for the name and
// then %w for the cause: a failing schema Pet gives schema "Pet": followed by its cause.
template <class M>
base::Error ValidateMap(const base::Context& ctx, const M& map, const char* wrap) {
  for (const auto& [name, ref] : map) {
    base::Error err = ValidateIdentifier(name);
    if (!err && ref) err = ref->Validate(ctx);
    if (err) return base::Errorf(wrap, name, err);
  }
  return {};
}

}  // namespace

base::Error Components::Validate(const base::Context& c, const ValidationOptionList& opts) const {
  base::Context ctx = WithValidationOptions(c, opts);
  base::Error err;
  // The || chain stops at the first map that fails and leaves that failure in err, so schemas are
  // reported ahead of parameters and so on down the list.
  if ((err = ValidateMap(ctx, Schemas, "schema %q: %w")) ||
      (err = ValidateMap(ctx, Parameters, "parameter %q: %w")) ||
      (err = ValidateMap(ctx, RequestBodies, "request body %q: %w")) ||
      (err = ValidateMap(ctx, Responses, "response %q: %w")) ||
      (err = ValidateMap(ctx, Headers, "header %q: %w")) ||
      (err = ValidateMap(ctx, SecuritySchemes, "security scheme %q: %w")) ||
      (err = ValidateMap(ctx, Examples, "example %q: %w")) ||
      (err = ValidateMap(ctx, Links, "link %q: %w")) ||
      (err = ValidateMap(ctx, Callbacks, "callback %q: %w"))) {
    return err;
  }
  return validateExtensions(ctx, Extensions);
}

base::Error T::Validate(const base::Context& c, const ValidationOptionList& opts) const {
  // The options go into the context here, and the parts below are called with that context alone.
  base::Context ctx = WithValidationOptions(c, opts);
  if (OpenAPI.empty()) return base::New("value of openapi must be a non-empty string");
  if (Components) {
    if (auto err = Components->Validate(ctx)) return base::Errorf("invalid components: %w", err);
  }
  // A null info is refused before the call below dereferences it.
  if (!Info) return base::Errorf("invalid info: %w", base::New("must be an object"));
  if (auto err = Info->Validate(ctx)) return base::Errorf("invalid info: %w", err);
  if (!Paths) return base::Errorf("invalid paths: %w", base::New("must be an object"));
  if (auto err = Paths->Validate(ctx)) return base::Errorf("invalid paths: %w", err);
  // An absent list is skipped, while one that is present but empty is still validated.
  if (!Security.IsNil()) {
    if (auto err = Security.Validate(ctx)) return base::Errorf("invalid security: %w", err);
  }
  if (!Servers.IsNil()) {
    if (auto err = Servers.Validate(ctx)) return base::Errorf("invalid servers: %w", err);
  }
  if (!Tags.IsNil()) {
    if (auto err = Tags.Validate(ctx)) return base::Errorf("invalid tags: %w", err);
  }
  if (ExternalDocs) {
    if (auto err = ExternalDocs->Validate(ctx)) {
      return base::Errorf("invalid external docs: %w", err);
    }
  }
  // Unlike in the component maps, a null item is an error here: webhook "x" is nil, wrapped as
  // invalid webhooks.
  for (const auto& [name, item] : Webhooks) {
    base::Error err;
    if (!item) {
      err = base::Errorf("webhook %q is nil", name);
    } else if (auto inner = item->Validate(ctx)) {
      err = base::Errorf("webhook %q: %w", name, inner);
    }
    if (err) return base::Errorf("invalid webhooks: %w", err);
  }
  return validateExtensions(ctx, Extensions);
}

}  // namespace norq::openapi3
