// Validation of operations, parameter lists and parameters.

#include <set>

#include "base/gofmt.h"
#include "openapi3/example.h"
#include "openapi3/media_type.h"
#include "openapi3/operation.h"
#include "openapi3/request_body.h"
#include "openapi3/schema.h"
#include "openapi3/schema_visit.h"

namespace norq::openapi3 {

// Checks the parts in a fixed order and returns the first failure; parameter, body and response
// errors go up unwrapped, external docs errors with a prefix.
base::Error Operation::Validate(const base::Context& c, const ValidationOptionList& opts) const {
  base::Context ctx = WithValidationOptions(c, opts);
  if (!Parameters.empty()) {
    if (auto err = Parameters.Validate(ctx)) return err;
  }
  if (RequestBody) {
    if (auto err = RequestBody->Validate(ctx)) return err;
  }
  // Responses is required, unlike the optional parts around it, so null is an error.
  if (!Responses) return base::New("value of responses must be an object");
  if (auto err = Responses->Validate(ctx)) return err;
  if (ExternalDocs) {
    if (auto err = ExternalDocs->Validate(ctx)) {
      return base::Errorf("invalid external docs: %w", err);
    }
  }
  return validateExtensions(ctx, Extensions);
}

base::Error Parameters::Validate(const base::Context& c, const ValidationOptionList& opts) const {
  base::Context ctx = WithValidationOptions(c, opts);
  // Holds the location and name joined by a colon: path:id and query:id may stand together, a
  // second query:id is an error.
  std::set<std::string> seen;
  for (const auto& ref : *this) {
    if (!ref) continue;
    // A reference without a value has no location or name to compare, so it goes straight to its
    // own check.
    if (ref->Value) {
      const Parameter& p = *ref->Value;
      if (!seen.insert(p.In + ":" + p.Name).second) {
        return base::Errorf("more than one %q parameter has name %q", p.In, p.Name);
      }
    }
    if (auto err = ref->Validate(ctx)) return err;
  }
  return {};
}

base::Error Parameter::SerializationMethod(openapi3::SerializationMethod* out) const {
  openapi3::SerializationMethod m;
  // The location picks the defaults and the parameter's own settings replace them below. A query
  // parameter with neither set gives form with explode true; with Explode set to false it gives
  // form with explode false.
  if (In == "query" || In == "cookie") {
    m = {"form", true};
  } else if (In == "path" || In == "header") {
    m = {"simple", false};
  } else {
    // out has not been written at this point, so the caller's value is unchanged.
    return base::Errorf("unexpected parameter's 'in': %q", In);
  }
  if (!Style.empty()) m.Style = Style;
  // Explode is a pointer so that an explicit false differs from an absent setting.
  if (Explode) m.Explode = *Explode;
  *out = m;
  return {};
}

namespace {

bool Supported(const std::string& in, const openapi3::SerializationMethod& m) {
  const std::string& s = m.Style;
  if (in == "path") return s == "simple" || s == "label" || s == "matrix";
  if (in == "query") {
    // deepObject is accepted with explode alone; the other three styles pass with explode either
    // way.
    return s == "form" || s == "spaceDelimited" || s == "pipeDelimited" ||
           (s == "deepObject" && m.Explode);
  }
  if (in == "header") return s == "simple";
  if (in == "cookie") return s == "form";
  return false;
}

}  // namespace

base::Error Parameter::Validate(const base::Context& c, const ValidationOptionList& opts) const {
  base::Context ctx = WithValidationOptions(c, opts);
  if (Name.empty()) return base::New("parameter name can't be blank");
  if (In != "path" && In != "query" && In != "header" && In != "cookie") {
    return base::Errorf("parameter can't have 'in' value %q", In);
  }
  if (In == "path" && !Required) return base::Errorf("path parameter %q must be required", Name);
  openapi3::SerializationMethod sm;
  if (auto err = SerializationMethod(&sm)) return err;
  if (!Supported(In, sm)) {
    return base::Errorf(
        "parameter %q schema is invalid: %w", Name,
        base::Errorf("serialization method with style=%q and explode=%v is not supported by a "
                     "%s parameter",
                     sm.Style, sm.Explode, In));
  }
  // Both sides are equal in the two bad cases: a schema with content gives true == true, neither
  // of them gives false == false.
  if (bool(Schema) == !Content.empty()) {
    return base::Errorf("parameter %q schema is invalid: %w", Name,
                        base::New("parameter must contain exactly one of content and schema"));
  }
  if (!Content.IsNil()) {
    // The size test comes first, so two entries are refused without looking into them.
    base::Error err = Content.size() > 1
                          ? base::New("parameter content must only contain one entry")
                          : Content.Validate(ctx);
    if (err) return base::Errorf("parameter %q content is invalid: %w", Name, err);
  }
  if (Schema) {
    if (auto err = Schema->Validate(ctx)) {
      return base::Errorf("parameter %q schema is invalid: %w", Name, err);
    }
    if (!Example.IsNil() && !Examples.IsNil()) {
      return base::Errorf("parameter %q example and examples are mutually exclusive", Name);
    }
    if (getValidationOptions(ctx).examplesValidationDisabled) return {};
    // An unresolved schema failed above, so the value is present here.
    const openapi3::Schema& schema = *Schema->Value;
    if (!Example.IsNil()) {
      if (auto err = validateExampleValue(ctx, Example, schema)) {
        return base::Errorf("invalid example: %w", err);
      }
    } else if (!Examples.IsNil()) {
      for (const auto& [name, ex] : Examples) {
        // A null entry passes. For others the wrapper's own check runs first, and its value is
        // tried against the schema when that succeeded.
        base::Error err = ex ? ex->Validate(ctx) : base::Error();
        if (!err && ex && ex->Value) err = validateExampleValue(ctx, ex->Value->Value, schema);
        if (err) return base::Errorf("%s: %w", name, err);
      }
    }
  }
  return validateExtensions(ctx, Extensions);
}

}  // namespace norq::openapi3
