/*
 * Carries validation switches through nested Validate calls inside a context and supplies the
 * checks those calls share. Each record is built as a local value, changed there and only then
 * stored by Carry; getValidationOptions falls back to one static default record when the context
 * holds none.
 */
#include "openapi3/validation_options.h"

#include <memory>

#include "base/gofmt.h"

namespace norq::openapi3 {

namespace {

// The private key under which the options travel.
const base::ContextKey<ValidationOptions>& OptionsKey() {
  // Allocated once and never freed, so the reference stays good until the process ends, and Carry
  // and getValidationOptions use the same key.
  static const auto* key = new base::ContextKey<ValidationOptions>();
  return *key;
}

base::Context Carry(const base::Context& ctx, ValidationOptions o) {
  return base::WithValue(ctx, OptionsKey(), std::move(o));
}

}  // namespace

base::Context WithValidationOptions(const base::Context& ctx, const ValidationOptionList& opts) {
  // Returning early keeps the caller's switches for nested objects; with options, the record
  // starts from defaults and drops what ctx carried before.
  if (opts.empty()) return ctx;
  ValidationOptions o;
  for (const auto& opt : opts) opt(o);
  return Carry(ctx, std::move(o));
}

const ValidationOptions& getValidationOptions(const base::Context& ctx) {
  static const ValidationOptions kZero;
  // The record lives as long as the context that carries it.
  std::shared_ptr<const ValidationOptions> o = ctx.Value(OptionsKey());
  return o ? *o : kZero;
}

base::Context WithChangedValidationOptions(const base::Context& ctx,
                                           const std::function<void(ValidationOptions&)>& change) {
  ValidationOptions o = getValidationOptions(ctx);
  change(o);
  return Carry(ctx, std::move(o));
}

ValidationOption EnableJSONSchema2020Validation() {
  return [](ValidationOptions& o) { o.jsonSchema2020ValidationEnabled = true; };
}

base::Error validateExtensions(const base::Context& ctx, const Extensions& ext) {
  const ValidationOptions& o = getValidationOptions(ctx);
  std::vector<std::string> extra;
  for (const auto& [k, v] : ext) {  // ascending byte order
    // The prefix test is case-sensitive: X-Rate is reported, x-rate is not.
    if (!k.starts_with("x-") && !o.extraSiblingFieldsAllowed.contains(k)) extra.push_back(k);
  }
  if (extra.empty()) return {};
  return base::Errorf("extra sibling fields: %+v", extra);
}

base::Error ValidateIdentifier(std::string_view value) {
  // An empty value starts as false, since the loop alone would let it pass.
  bool ok = !value.empty();
  for (char c : value) {
    ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '.' || c == '_' || c == '-');
  }
  if (ok) return {};
  return base::Errorf("identifier %q is not supported by OpenAPIv3 standard (charset: [%q])", value,
                      "a-zA-Z0-9._-");
}

}  // namespace norq::openapi3
