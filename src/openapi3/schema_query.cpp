// The queries, JSON Pointer lookup and builders of Schema.

#include <charconv>
#include <set>
#include <vector>

#include "base/gofmt.h"
#include "openapi3/json_lookup.h"
#include "openapi3/schema.h"

namespace norq::openapi3 {

namespace {

// Wraps a field for JSONLookup. Pointer fields go in as pointers, so the caller can tell an unset
// field from one set to zero or false.
template <class V>
reflect::Dynamic Of(const V& v) {
  return reflect::Dynamic::Of(v);
}

// Whether s sets a constraint itself, apart from its subschemas.
bool SetsConstraint(const Schema& s) {
  // Type is tested as a pointer, so an empty list counts as a constraint: a schema read from
  // {"type":[]} is not empty.
  if (s.Type || !s.Format.empty() || !s.Enum.empty() || s.UniqueItems) return true;
  // The boolean exclusive flags constrain only when true, whereas a numeric exclusive bound counts
  // whatever its value, 0 included.
  if ((s.ExclusiveMinBool && *s.ExclusiveMinBool) || (s.ExclusiveMaxBool && *s.ExclusiveMaxBool) ||
      s.ExclusiveMin || s.ExclusiveMax) {
    return true;
  }
  if (s.Nullable || s.ReadOnly || s.WriteOnly || s.AllowEmptyValue) return true;
  // The minimum lengths and counts are plain integers where 0 means no limit. The maximums are
  // pointers, so a maxLength of 0 is a real limit and counts here.
  if (s.Min || s.Max || s.MultipleOf || s.MinLength != 0 || s.MaxLength || !s.Pattern.empty() ||
      s.MinItems != 0 || s.MaxItems || !s.Required.empty() || s.MinProps != 0 || s.MaxProps) {
    return true;
  }
  // Only the boolean false restricts anything, since true admits every extra property. The schema
  // form is not judged here; IsEmpty reaches it in its walk.
  return s.AdditionalProperties.Has && !*s.AdditionalProperties.Has;
}

// Characters needed to encode n bytes in base64 without padding, which is 8n/6 rounded up by
// adding 5 before the division. For n = 3 it gives 29/6 = 4, for n = 1 it gives 13/6 = 2, and for
// n = 0 it gives 5/6 = 0.
uint64_t Base64Len(int64_t n) { return (8 * uint64_t(n) + 5) / 6; }

// Makes an inline reference: Ref is left unset and only Value is filled. A null s yields a
// reference without a Value, which IsEmpty skips and Validate reports as unresolved.
reflect::Ptr<SchemaRef> Wrap(reflect::Ptr<Schema> s) {
  auto r = reflect::Ptr<SchemaRef>::Make();
  r->Value = std::move(s);
  return r;
}

}  // namespace

// Resolves one JSON Pointer token in three stages: the keywords that hold subschemas, then the
// table of plain fields, then the extensions. The first group answers only when set, while a table
// keyword succeeds even when its field is unset.
base::Error Schema::JSONLookup(const std::string& token, reflect::Dynamic* out) const {
  const auto& ap = AdditionalProperties;
  // When both forms are set, the boolean wins.
  if (token == "additionalProperties" && (ap.Has || ap.Schema)) {
    *out = ap.Has ? Of(*ap.Has) : internal::RefOrValue(*ap.Schema);
    return {};
  }
  // The comma operator assigns the result first and then returns an empty error, meaning success.
  if (token == "not" && Not) return *out = internal::RefOrValue(*Not), base::Error();
  if (token == "items" && Items) return *out = internal::RefOrValue(*Items), base::Error();
  // Built once, on the first call. The lambdas capture nothing, so they convert to plain function
  // pointers and take the schema as an argument; capturing this would tie the shared table to one
  // object.
  static const std::map<std::string_view, reflect::Dynamic (*)(const Schema&)> kFields = {
      {"oneOf", [](const Schema& s) { return Of(s.OneOf); }},
      {"anyOf", [](const Schema& s) { return Of(s.AnyOf); }},
      {"allOf", [](const Schema& s) { return Of(s.AllOf); }},
      {"type", [](const Schema& s) { return Of(s.Type); }},
      {"title", [](const Schema& s) { return Of(s.Title); }},
      {"format", [](const Schema& s) { return Of(s.Format); }},
      {"description", [](const Schema& s) { return Of(s.Description); }},
      {"pattern", [](const Schema& s) { return Of(s.Pattern); }},
      {"enum", [](const Schema& s) { return Of(s.Enum); }},
      {"default", [](const Schema& s) { return s.Default; }},
      {"example", [](const Schema& s) { return s.Example; }},
      {"externalDocs", [](const Schema& s) { return Of(s.ExternalDocs); }},
      {"xml", [](const Schema& s) { return Of(s.XML); }},
      {"discriminator", [](const Schema& s) { return Of(s.Discriminator); }},
      {"uniqueItems", [](const Schema& s) { return Of(s.UniqueItems); }},
      {"nullable", [](const Schema& s) { return Of(s.Nullable); }},
      {"readOnly", [](const Schema& s) { return Of(s.ReadOnly); }},
      {"writeOnly", [](const Schema& s) { return Of(s.WriteOnly); }},
      {"allowEmptyValue", [](const Schema& s) { return Of(s.AllowEmptyValue); }},
      {"deprecated", [](const Schema& s) { return Of(s.Deprecated); }},
      {"exclusiveMinimum",
       [](const Schema& s) {
         // One keyword is backed by two fields, and the number takes precedence. With neither set
         // the result is a null boolean pointer, so callers must check the held type before
         // reading it.
         return s.ExclusiveMin ? Of(s.ExclusiveMin) : Of(s.ExclusiveMinBool);
       }},
      {"exclusiveMaximum",
       [](const Schema& s) {
         return s.ExclusiveMax ? Of(s.ExclusiveMax) : Of(s.ExclusiveMaxBool);
       }},
      {"minimum", [](const Schema& s) { return Of(s.Min); }},
      {"maximum", [](const Schema& s) { return Of(s.Max); }},
      {"multipleOf", [](const Schema& s) { return Of(s.MultipleOf); }},
      {"minLength", [](const Schema& s) { return Of(s.MinLength); }},
      {"minItems", [](const Schema& s) { return Of(s.MinItems); }},
      {"minProperties", [](const Schema& s) { return Of(s.MinProps); }},
      {"maxLength", [](const Schema& s) { return Of(s.MaxLength); }},
      {"maxItems", [](const Schema& s) { return Of(s.MaxItems); }},
      {"maxProperties", [](const Schema& s) { return Of(s.MaxProps); }},
      {"required", [](const Schema& s) { return Of(s.Required); }},
      {"properties", [](const Schema& s) { return Of(s.Properties); }},
  };
  if (auto it = kFields.find(token); it != kFields.end()) {
    *out = it->second(*this);
    return {};
  }
  // Unset not, items and additionalProperties also end up here, so looking them up fails unless an
  // extension bears that name.
  return internal::ExtensionLookup(Extensions, token, out);
}

// Treats the token as a decimal index into the list. from_chars accepts no sign or leading space
// for an unsigned type, so "-1" is a syntax error rather than a huge index.
base::Error SchemaRefs::JSONLookup(const std::string& token, reflect::Dynamic* out) const {
  uint64_t index = 0;
  auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), index);
  // Tested before the syntax check because from_chars also reports overflow when other characters
  // follow the digits; such a token is then called out of range, not malformed.
  if (ec == std::errc::result_out_of_range) {
    return base::Errorf("strconv.ParseUint: parsing %q: value out of range", token);
  }
  // from_chars stops quietly at the first character that is not a digit. Comparing p with the end
  // of the token is what rejects "1x".
  if (token.empty() || ec != std::errc() || p != token.data() + token.size()) {
    return base::Errorf("strconv.ParseUint: parsing %q: invalid syntax", token);
  }
  if (index >= size()) return base::Errorf("index out of range: %d", index);
  // A null entry is not an error: the lookup succeeds with a nil value.
  const auto& e = (*this)[index];
  *out = e ? internal::RefOrValue(*e) : reflect::Dynamic();
  return {};
}

reflect::Ptr<SchemaRef> Schema::NewRef(reflect::Ptr<Schema> s) { return Wrap(std::move(s)); }

// Looks at this schema alone: a subschema under anyOf that permits null does not count.
bool Schema::PermitsNull() const { return Nullable || TypesIncludes(Type, "null"); }

bool Schema::IsEmpty() const {
  // Most schemas set a constraint themselves (a type, above all), which
  // settles it without walking anything.
  if (SetsConstraint(*this)) return false;
  // Empty when no schema reachable through not, additionalProperties,
  // items, properties, oneOf, anyOf and allOf sets a constraint: a schema
  // met again (a cycle, or one shared by two keywords) adds nothing. The
  // graph is walked with a list of pending schemas rather than by
  // recursion, since a stored document may nest deeper than a task's stack.
  std::vector<const Schema*> pending{this};
  // Seeded with the root, so a reference back to it is not queued a second time.
  std::set<const Schema*> seen{this};
  // insert reports whether the schema is new, so each one is queued at most once and the walk ends
  // on cyclic graphs. Null and unresolved references are skipped, as if they set no constraint.
  auto add = [&](const reflect::Ptr<SchemaRef>& r) {
    if (r && r->Value && seen.insert(r->Value.get()).second) pending.push_back(r->Value.get());
  };
  while (!pending.empty()) {
    const Schema& s = *pending.back();
    // s refers to the schema itself, not to the vector's slot, so it stays valid after this pop
    // and when add makes the vector grow.
    pending.pop_back();
    if (SetsConstraint(s)) return false;
    add(s.Not);
    add(s.AdditionalProperties.Schema);
    add(s.Items);
    for (const auto& [name, p] : s.Properties) add(p);
    for (const SchemaRefs* list : {&s.OneOf, &s.AnyOf, &s.AllOf}) {
      for (const auto& sub : *list) add(sub);
    }
  }
  return true;
}

// Defines a setter that returns *this so calls can be chained. A body may hold several statements
// parted by semicolons, but a comma outside parentheses would split it into extra macro arguments.
#define NORQ_SET(Method, Arg, body) \
  Schema& Schema::Method(Arg) {     \
    body;                           \
    return *this;                   \
  }

// The integer setters cast int64_t to uint64_t unchecked, so n must not be negative. The boolean
// and numeric exclusive setters write separate fields and do not clear each other.
NORQ_SET(WithNullable, , Nullable = true)
NORQ_SET(WithMin, double v, Min = reflect::Ptr<double>::Make(v))
NORQ_SET(WithMax, double v, Max = reflect::Ptr<double>::Make(v))
NORQ_SET(WithExclusiveMin, bool v, ExclusiveMinBool = reflect::Ptr<bool>::Make(v))
NORQ_SET(WithExclusiveMax, bool v, ExclusiveMaxBool = reflect::Ptr<bool>::Make(v))
NORQ_SET(WithExclusiveMinNumber, double v, ExclusiveMin = reflect::Ptr<double>::Make(v))
NORQ_SET(WithExclusiveMaxNumber, double v, ExclusiveMax = reflect::Ptr<double>::Make(v))
NORQ_SET(WithEnum, std::vector<reflect::Dynamic> v,
         Enum = reflect::Slice<reflect::Dynamic>(std::move(v)))
NORQ_SET(WithDefault, reflect::Dynamic v, Default = std::move(v))
NORQ_SET(WithFormat, std::string v, Format = std::move(v))
NORQ_SET(WithLength, int64_t n, MinLength = uint64_t(n);
         MaxLength = reflect::Ptr<uint64_t>::Make(uint64_t(n)))
NORQ_SET(WithMinLength, int64_t n, MinLength = uint64_t(n))
NORQ_SET(WithMaxLength, int64_t n, MaxLength = reflect::Ptr<uint64_t>::Make(uint64_t(n)))
NORQ_SET(WithLengthDecodedBase64, int64_t n, MinLength = Base64Len(n);
         MaxLength = reflect::Ptr<uint64_t>::Make(Base64Len(n)))
NORQ_SET(WithMinLengthDecodedBase64, int64_t n, MinLength = Base64Len(n))
NORQ_SET(WithMaxLengthDecodedBase64, int64_t n,
         MaxLength = reflect::Ptr<uint64_t>::Make(Base64Len(n)))
NORQ_SET(WithPattern, std::string v, Pattern = std::move(v))
NORQ_SET(WithItems, reflect::Ptr<Schema> s, Items = Wrap(std::move(s)))
NORQ_SET(WithMinItems, int64_t n, MinItems = uint64_t(n))
NORQ_SET(WithMaxItems, int64_t n, MaxItems = reflect::Ptr<uint64_t>::Make(uint64_t(n)))
NORQ_SET(WithUniqueItems, bool v, UniqueItems = v)
NORQ_SET(WithRequired, std::vector<std::string> v,
         Required = reflect::Slice<std::string>(std::move(v)))
NORQ_SET(WithMinProperties, int64_t n, MinProps = uint64_t(n))
NORQ_SET(WithMaxProperties, int64_t n, MaxProps = reflect::Ptr<uint64_t>::Make(uint64_t(n)))

#undef NORQ_SET

Schema& Schema::WithProperty(const std::string& name, reflect::Ptr<Schema> s) {
  // A second call with the same name replaces the earlier schema.
  Properties[name] = Wrap(std::move(s));
  return *this;
}

Schema& Schema::WithPropertyRef(const std::string& name, reflect::Ptr<SchemaRef> ref) {
  // Stores the reference as given, so its Ref text is kept, where WithProperty would wrap a bare
  // schema.
  Properties[name] = std::move(ref);
  return *this;
}

Schema& Schema::WithProperties(const std::map<std::string, reflect::Ptr<Schema>>& props) {
  // Built aside and then moved in, so properties set earlier are dropped, not merged.
  Schemas m;
  m.MakeEmpty();
  for (const auto& [k, v] : props) m[k] = Wrap(v);
  Properties = std::move(m);
  return *this;
}

// Validate rejects a schema with both Has and Schema set, so the three setters for this keyword
// each clear the form they do not use.
Schema& Schema::WithAnyAdditionalProperties() {
  AdditionalProperties.Has = reflect::Ptr<bool>::Make(true);
  AdditionalProperties.Schema.reset();
  return *this;
}

Schema& Schema::WithoutAdditionalProperties() {
  AdditionalProperties.Has = reflect::Ptr<bool>::Make(false);
  AdditionalProperties.Schema.reset();
  return *this;
}

// A null s clears both forms, which removes the keyword altogether; it does not mean "no
// additional properties".
Schema& Schema::WithAdditionalProperties(reflect::Ptr<Schema> s) {
  AdditionalProperties.Has.reset();
  AdditionalProperties.Schema.reset();
  if (s) AdditionalProperties.Schema = Wrap(std::move(s));
  return *this;
}

}  // namespace norq::openapi3
