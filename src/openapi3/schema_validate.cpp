// Well-formedness of a schema and of every schema reachable from it
// through the OpenAPI 3.0 keywords.

#include <algorithm>

#include "base/gofmt.h"
#include "encoding/json/stack_guard.h"
#include "openapi3/schema.h"
#include "openapi3/schema_formats.h"
#include "openapi3/schema_visit.h"

namespace norq::openapi3 {

namespace {

// Any type other than number and integer is matched against the string formats. CheckTypes calls
// this only for number, integer and string, so no other type gets that answer.
bool BuiltinFormat(std::string_view type, std::string_view format) {
  static constexpr std::string_view kNumber[] = {"float", "double"};
  static constexpr std::string_view kInteger[] = {"int32", "int64"};
  static constexpr std::string_view kString[] = {"byte",
                                                 "binary",
                                                 "date",
                                                 "date-time",
                                                 "password",
                                                 "email",
                                                 "uuid",
                                                 "ipv4",
                                                 "ipv6",
                                                 "hostname",
                                                 "uri",
                                                 "uri-reference",
                                                 "iri",
                                                 "iri-reference",
                                                 "uri-template",
                                                 "json-pointer",
                                                 "relative-json-pointer",
                                                 "regex",
                                                 "time",
                                                 "duration",
                                                 "idn-email",
                                                 "idn-hostname"};
  auto in = [&](const auto& names) {
    return std::find(std::begin(names), std::end(names), format) != std::end(names);
  };
  if (type == "number") return in(kNumber);
  if (type == "integer") return in(kInteger);
  return in(kString);
}

// A schema whose subschemas nest deeper than the task's stack can walk.
const base::Error errSchemaTooDeep = base::New("schema nested too deeply to validate");

base::Error unsupportedFormat(const std::string& format) {
  return base::Errorf("unsupported 'format' value %q", format);
}

// An unknown format is an error only when format validation is switched on, and then only if the
// type's own table lacks it. "color" on a string therefore passes by default and fails with the
// option set.
template <class T>
base::Error CheckFormat(const ValidationOptions& o, std::string_view type, const Schema& s,
                        const FormatTable<T>& table) {
  if (s.Format.empty() || BuiltinFormat(type, s.Format)) return {};
  if (o.schemaFormatValidationEnabled && table.find(s.Format) == table.end()) {
    return unsupportedFormat(s.Format);
  }
  return {};
}

using Visited = std::vector<const Schema*>;

// Declared ahead because validate and validateRef call each other.
base::Error validate(const Schema& s, const base::Context& ctx, Visited& visited);

// References must be resolved before validation: one without a Value is an error, and a null
// pointer is reported with an empty reference text.
base::Error validateRef(const reflect::Ptr<SchemaRef>& r, const base::Context& ctx,
                        Visited& visited) {
  if (!r || !r->Value) return foundUnresolvedRef(r ? r->Ref : "");
  return validate(*r->Value, ctx, visited);
}

// The type names with their formats and patterns.
[[gnu::noinline]] base::Error CheckTypes(const Schema& s, const ValidationOptions& o) {
  // Format and pattern are checked only under a listed type, so {"pattern":"["} without a type
  // passes.
  if (!s.Type) return {};
  // Every listed type is held against the same Format. With format checks on, ["string","integer"]
  // with "int32" fails at "string", although "integer" alone would accept it.
  for (const std::string& t : *s.Type) {
    if (t == "boolean" || t == "object") continue;
    if (t == "number") {
      if (auto err = CheckFormat(o, t, s, SchemaNumberFormats())) return err;
    } else if (t == "integer") {
      if (auto err = CheckFormat(o, t, s, SchemaIntegerFormats())) return err;
    } else if (t == "string") {
      if (auto err = CheckFormat(o, t, s, SchemaStringFormats())) return err;
      // The cache holds only what the built-in compiler made, so a pattern
      // found there compiles with it; compiling it again would only put an
      // equal matcher in its place.
      if (!o.schemaPatternValidationDisabled && !s.Pattern.empty() &&
          (o.regexCompilerFunc || !CachedPattern(s.Pattern))) {
        // The matcher is not used afterwards; only whether the pattern compiles matters. A custom
        // compiler is asked each time, whatever the cache holds.
        std::shared_ptr<const RegexMatcher> m;
        if (auto err = compilePattern(s, o.regexCompilerFunc, &m)) return err;
      }
    } else if (t == "array") {
      // Tests presence alone. What items contains is checked later by validate, through
      // validateRef.
      if (!s.Items)
        return base::New("when schema type is 'array', schema 'items' must be non-null");
    } else if (t == "null" && o.jsonSchema2020ValidationEnabled) {
      // Without the 2020 option, "null" drops to the last branch and is reported as unsupported.
      continue;
    } else {
      return base::Errorf("unsupported 'type' value %q", t);
    }
  }
  return {};
}

// The steps after the subschemas: external docs, default, example and
// extensions.
[[gnu::noinline]] base::Error CheckOwnValues(const Schema& s, const base::Context& ctx,
                                             const ValidationOptions& o) {
  if (s.ExternalDocs) {
    if (auto err = s.ExternalDocs->Validate(ctx)) {
      return base::Errorf("invalid external docs: %w", err);
    }
  }
  // A default of null reads as nil, just like a missing one, so it is never checked against the
  // type.
  if (!s.Default.IsNil() && !o.schemaDefaultsValidationDisabled) {
    SchemaValidationOptionList opts;
    // VisitJSON takes options of its own and is not given the context, so the 2020 choice has to
    // be passed on here. Without this, keywords such as const would not apply to the default.
    if (o.jsonSchema2020ValidationEnabled) opts.push_back(EnableJSONSchema2020());
    if (auto err = s.VisitJSON(s.Default, opts)) return base::Errorf("invalid default: %w", err);
  }
  if (!s.Example.IsNil() && !o.examplesValidationDisabled) {
    if (auto err = validateExampleValue(ctx, s.Example, s)) {
      return base::Errorf("invalid example: %w", err);
    }
  }
  // Comes last, so a stray field is reported only when all earlier checks have passed.
  return validateExtensions(ctx, s.Extensions);
}

// On the stack once per level of nesting, so the checks that do not
// descend are functions of their own.
base::Error validate(const Schema& s, const base::Context& ctx, Visited& visited) {
  // Entries are never removed, so this covers the whole walk and not just the current path. A
  // schema shared by several keywords is checked once, and a cycle ends here because the schema it
  // returns to is already being checked further up. The search is linear, so its cost grows with
  // the number of schemas visited.
  if (std::find(visited.begin(), visited.end(), &s) != visited.end()) return {};
  // Tested on every level before descending, so a deeply nested document yields an error instead
  // of overflowing the stack.
  if (encoding::json::StackLow()) return errSchemaTooDeep;
  // Must come before any descent, or a schema that refers to itself would recurse until the stack
  // ran low.
  visited.push_back(&s);
  if (s.ReadOnly && s.WriteOnly) {
    return base::New("a property MUST NOT be marked as both readOnly and writeOnly being true");
  }
  // The first failure ends the walk, so the order of these steps decides which error the caller
  // sees. An unresolved reference under not, for example, is reported ahead of a bad type in the
  // same schema.
  for (const SchemaRefs* list : {&s.OneOf, &s.AnyOf, &s.AllOf}) {
    for (const auto& r : *list) {
      if (auto err = validateRef(r, ctx, visited)) return err;
    }
  }
  if (s.Not) {
    if (auto err = validateRef(s.Not, ctx, visited)) return err;
  }
  const ValidationOptions& o = getValidationOptions(ctx);
  if (auto err = CheckTypes(s, o)) return err;
  if (s.Items) {
    if (auto err = validateRef(s.Items, ctx, visited)) return err;
  }
  // Properties are visited by name, not in document order: with faults in both "b" and "a", the
  // one in "a" is reported.
  for (const auto& [name, r] : s.Properties) {
    if (auto err = validateRef(r, ctx, visited)) return err;
  }
  // The two forms exclude each other, yet they are separate fields that code can set directly, so
  // the clash is checked here.
  if (s.AdditionalProperties.Has && s.AdditionalProperties.Schema) {
    return base::New("additionalProperties are set to both boolean and schema");
  }
  if (s.AdditionalProperties.Schema) {
    if (auto err = validateRef(s.AdditionalProperties.Schema, ctx, visited)) return err;
  }
  return CheckOwnValues(s, ctx, o);
}

}  // namespace

base::Error Schema::Validate(const base::Context& c, const ValidationOptionList& opts) const {
  // The options travel inside the context, which is how the nested calls and the checks of docs,
  // examples and extensions receive them.
  base::Context ctx = WithValidationOptions(c, opts);
  // Starts empty on each call, so nothing is carried over from an earlier validation and a changed
  // schema is checked afresh.
  Visited visited;
  return validate(*this, ctx, visited);
}

}  // namespace norq::openapi3
