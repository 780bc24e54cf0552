/*
 * Converts schemas, type lists and additionalProperties values between their records and JSON or
 * generic values. Reading a schema decodes into a fresh SchemaBis through one shared plan, with a
 * hook that picks up the exclusive bounds, and only then replaces the target's fields. Both schema
 * writers go through SchemaMap, which adds those bounds and additionalProperties by hand to what
 * the plan writes. Types and AdditionalProperties each accept more than one JSON shape and choose
 * the shape to write from what they hold.
 */
#include "openapi3/schema.h"

#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "openapi3/object_codec.h"

namespace norq::openapi3 {

namespace json = encoding::json;

// The keywords exclusiveMinimum and exclusiveMaximum each have two fields, a boolean and a number,
// which one key-to-field tag can't express. Those four fields are therefore tagged "-" and handled
// by InspectSchema and SchemaMap; a change to one side needs the same change in the other.
NORQ_RECORD(
    SchemaBis, "openapi3", (Extensions, R"(json:"-")"), (Origin, R"(json:"__origin__,omitempty")"),
    (OneOf, R"(json:"oneOf,omitempty")"), (AnyOf, R"(json:"anyOf,omitempty")"),
    (AllOf, R"(json:"allOf,omitempty")"), (Not, R"(json:"not,omitempty")"),
    (Type, R"(json:"type,omitempty")"), (Title, R"(json:"title,omitempty")"),
    (Format, R"(json:"format,omitempty")"), (Description, R"(json:"description,omitempty")"),
    (Enum, R"(json:"enum,omitempty")"), (Default, R"(json:"default,omitempty")"),
    (Example, R"(json:"example,omitempty")"), (ExternalDocs, R"(json:"externalDocs,omitempty")"),
    (UniqueItems, R"(json:"uniqueItems,omitempty")"), (ExclusiveMinBool, R"(json:"-")"),
    (ExclusiveMaxBool, R"(json:"-")"), (Nullable, R"(json:"nullable,omitempty")"),
    (ReadOnly, R"(json:"readOnly,omitempty")"), (WriteOnly, R"(json:"writeOnly,omitempty")"),
    (AllowEmptyValue, R"(json:"allowEmptyValue,omitempty")"),
    (Deprecated, R"(json:"deprecated,omitempty")"), (XML, R"(json:"xml,omitempty")"),
    (ExclusiveMin, R"(json:"-")"), (ExclusiveMax, R"(json:"-")"),
    (Min, R"(json:"minimum,omitempty")"), (Max, R"(json:"maximum,omitempty")"),
    (MultipleOf, R"(json:"multipleOf,omitempty")"), (MinLength, R"(json:"minLength,omitempty")"),
    (MaxLength, R"(json:"maxLength,omitempty")"), (Pattern, R"(json:"pattern,omitempty")"),
    (MinItems, R"(json:"minItems,omitempty")"), (MaxItems, R"(json:"maxItems,omitempty")"),
    (Items, R"(json:"items,omitempty")"), (Required, R"(json:"required,omitempty")"),
    (Properties, R"(json:"properties,omitempty")"), (MinProps, R"(json:"minProperties,omitempty")"),
    (MaxProps, R"(json:"maxProperties,omitempty")"),
    (AdditionalProperties, R"(json:"additionalProperties" oas:"skip")"),
    (Discriminator, R"(json:"discriminator,omitempty")"), (Const, R"(json:"const,omitempty")"),
    (Examples, R"(json:"examples,omitempty")"), (PrefixItems, R"(json:"prefixItems,omitempty")"),
    (Contains, R"(json:"contains,omitempty")"), (MinContains, R"(json:"minContains,omitempty")"),
    (MaxContains, R"(json:"maxContains,omitempty")"),
    (PatternProperties, R"(json:"patternProperties,omitempty")"),
    (DependentSchemas, R"(json:"dependentSchemas,omitempty")"),
    (PropertyNames, R"(json:"propertyNames,omitempty")"),
    (UnevaluatedItems, R"(json:"unevaluatedItems,omitempty")"),
    (UnevaluatedProperties, R"(json:"unevaluatedProperties,omitempty")"));

namespace {

constexpr std::string_view kExclusiveMinimum = "exclusiveMinimum";
constexpr std::string_view kExclusiveMaximum = "exclusiveMaximum";

const internal::ObjectPlan& SchemaPlan() {
  // Built on the first call and shared by all later reads and writes. The two bound keys are
  // passed by name because no field tag carries them.
  static const internal::ObjectPlan plan(
      reflect::TypeOf<SchemaBis>(), true,
      {std::string(kExclusiveMinimum), std::string(kExclusiveMaximum)});
  return plan;
}

// The exclusive bounds take their form from the value's kind, whatever the
// document's version says.
void ReadExclusiveBound(const Extensions& all, std::string_view key, reflect::Ptr<bool>* b,
                        reflect::Ptr<double>* n) {
  auto it = all.find(key);
  if (it == all.end()) return;
  // A value has one kind, so at most one of the two outputs is set: true fills b, a number fills
  // n, and another kind fills neither.
  if (const bool* v = it->second.As<bool>()) *b = reflect::Ptr<bool>::Make(*v);
  if (const double* v = it->second.As<double>()) *n = reflect::Ptr<double>::Make(*v);
}

void InspectSchema(const Extensions& all, void* fresh) {
  // The cast holds because SchemaPlan describes SchemaBis and UnmarshalJSON passes Decode a
  // SchemaBis. Using this hook with a plan for another record would write through the wrong type.
  auto* s = static_cast<SchemaBis*>(fresh);
  ReadExclusiveBound(all, kExclusiveMinimum, &s->ExclusiveMinBool, &s->ExclusiveMin);
  ReadExclusiveBound(all, kExclusiveMaximum, &s->ExclusiveMaxBool, &s->ExclusiveMax);
}

const reflect::Dynamic& True() {
  static const reflect::Dynamic t = reflect::Dynamic::Of(true);
  return t;
}

// Put receives addresses inside s, not copies, so s has to outlive the map. Both callers finish
// with the map in the statement that makes it.
internal::ObjectMap SchemaMap(const Schema& s) {
  internal::ObjectMap m;
  m.PutExtensions(s.Extensions);
  auto bound = [&](std::string_view key, const reflect::Ptr<double>& n,
                   const reflect::Ptr<bool>& b) {
    // The keyword can appear once, so the number wins when both forms are set. A boolean false
    // writes no key at all: reading "exclusiveMinimum": false and writing the schema again drops
    // it.
    if (n) {
      m.Put(std::string(key), reflect::TypeOf<double>(), n.get());
    } else if (b && *b) {
      m.PutGeneric(std::string(key), True());
    }
  };
  bound(kExclusiveMinimum, s.ExclusiveMin, s.ExclusiveMinBool);
  bound(kExclusiveMaximum, s.ExclusiveMax, s.ExclusiveMaxBool);
  SchemaPlan().PutFields(m, static_cast<const SchemaBis*>(&s));
  // Tests the Ptr, not the boolean behind it, so a Has that holds false is still written. With
  // neither member set the key is left out, where AdditionalProperties' own writer would give
  // null.
  if (s.AdditionalProperties.Has || s.AdditionalProperties.Schema) {
    m.Put("additionalProperties", reflect::TypeOf<openapi3::AdditionalProperties>(),
          &s.AdditionalProperties);
  }
  return m;
}

}  // namespace

const reflect::TypeInfo& Schema::ShadowType() { return reflect::TypeOf<SchemaBis>(); }

base::Error Schema::MarshalYAML(reflect::Dynamic* out) const {
  *out = SchemaMap(*this).Generic();
  return {};
}

base::Error Schema::MarshalJSON(std::string* out) const {
  // Runs at every nested schema, before its map is built, because subschemas can nest deeply or
  // form a cycle.
  if (auto err = internal::CheckWriteDepth()) return err;
  return SchemaMap(*this).WriteJSON(out);
}

base::Error Schema::UnmarshalJSON(std::string_view data) {
  // Decoding into a local record leaves this schema untouched on an error, and on success keeps no
  // field from its earlier content.
  SchemaBis fresh;
  if (auto err = SchemaPlan().Decode(data, &fresh, &fresh.Extensions, InspectSchema)) return err;
  static constexpr std::string_view kMidnight = "T00:00:00Z";
  // Cuts a midnight time off a date example: "2024-01-31T00:00:00Z" becomes "2024-01-31". Examples
  // with another time, or under a format other than "date", stay as they are.
  if (fresh.Format == "date") {
    if (auto* ex = fresh.Example.MutableAs<std::string>(); ex && ex->ends_with(kMidnight)) {
      // The held string may be shared with copies of the generic value.
      fresh.Example = reflect::Dynamic::Of(ex->substr(0, ex->size() - kMidnight.size()));
    }
  }
  static_cast<SchemaBis&>(*this) = std::move(fresh);
  return {};
}

bool Types::Includes(std::string_view name) const {
  for (const auto& t : *this) {
    if (t == name) return true;
  }
  return false;
}

// Differs from TypesIncludes only for a null list, which permits "string" but does not include it.
// For a present list both give the same answer.
bool TypesPermits(const reflect::Ptr<Types>& t, std::string_view name) {
  return !t || t->Permits(name);
}

bool TypesIncludes(const reflect::Ptr<Types>& t, std::string_view name) {
  return t && t->Includes(name);
}

base::Error Types::MarshalYAML(reflect::Dynamic* out) const {
  // The shape follows the count, not the input: a list read as ["string"] is written as the bare
  // "string", and an empty one as nil.
  if (empty()) {
    *out = reflect::Dynamic();
  } else if (size() == 1) {
    *out = reflect::Dynamic::Of((*this)[0]);
  } else {
    reflect::Dynamic::List l = reflect::Dynamic::List::Empty();
    for (const auto& t : *this) l.push_back(reflect::Dynamic::Of(t));
    *out = reflect::Dynamic::Of(std::move(l));
  }
  return {};
}

base::Error Types::MarshalJSON(std::string* out) const {
  if (empty()) {
    *out = "null";
    return {};
  }
  if (size() == 1) return json::Marshal((*this)[0], out);
  // The cast selects the plain slice's encoding; marshaling the Types value itself would lead back
  // into this method.
  return json::Marshal(static_cast<const reflect::Slice<std::string>&>(*this), out);
}

base::Error Types::UnmarshalJSON(std::string_view data) {
  // A string never reads as a list: its type error would be dropped.
  size_t start = data.find_first_not_of(" \t\r\n");
  const bool string = start != std::string_view::npos && data[start] == '"';
  reflect::Slice<std::string> list;
  // The list is tried first and its error discarded, so input that fits neither shape, such as 5,
  // reports the error of the string attempt below. The held list changes only after a successful
  // decode.
  if (!string && !json::Unmarshal(data, &list)) {
    static_cast<reflect::Slice<std::string>&>(*this) = std::move(list);
    return {};
  }
  std::string one;
  if (auto err = json::Unmarshal(data, &one)) return internal::unmarshalError(err);
  static_cast<reflect::Slice<std::string>&>(*this) = reflect::Slice<std::string>({one});
  return {};
}

base::Error AdditionalProperties::MarshalYAML(reflect::Dynamic* out) const {
  // Has comes before Schema here and in MarshalJSON, so a value with both set is written as the
  // boolean.
  if (Has) {
    *out = reflect::Dynamic::Of(*Has);
  } else if (Schema) {
    return Schema->MarshalYAML(out);
  } else {
    *out = reflect::Dynamic();
  }
  return {};
}

base::Error AdditionalProperties::MarshalJSON(std::string* out) const {
  if (Has) {
    *out = *Has ? "true" : "false";
    return {};
  }
  if (Schema) return Schema->MarshalJSON(out);
  *out = "null";
  return {};
}

base::Error AdditionalProperties::UnmarshalJSON(std::string_view data) {
  // A shortcut past the decode and re-encode below. "{}" is kept out because it has a branch of
  // its own, which builds an empty schema without calling the wrapper's reader.
  if (data != "{}" && data.starts_with('{') && internal::IsCanonicalObject(data)) {
    // The schema's own text is what writing its generic value out gives.
    if (!Schema) Schema = reflect::Ptr<SchemaRef>::Make();
    return Schema->UnmarshalJSON(data);
  }
  reflect::Dynamic v;
  if (auto err = json::Unmarshal(data, &v)) return internal::unmarshalError(err);
  // A null is accepted and leaves both members as they were.
  if (v.IsNil()) return {};
  if (const bool* b = v.As<bool>()) {
    Has = reflect::Ptr<bool>::Make(*b);
    return {};
  }
  if (const auto* obj = v.As<reflect::Dynamic::Object>()) {
    if (obj->empty()) {
      Schema = reflect::Ptr<SchemaRef>::Make();
      Schema->Value = reflect::Ptr<openapi3::Schema>::Make();
      return {};
    }
    // The wrapper reads text, so the decoded object is encoded again; the original data may not be
    // in canonical form when this point is reached.
    std::string text;
    if (auto err = json::Marshal(v, &text)) return err;
    if (!Schema) Schema = reflect::Ptr<SchemaRef>::Make();
    return Schema->UnmarshalJSON(text);
  }
  // Strings, numbers and arrays end here.
  return base::New(
      "cannot unmarshal additionalProperties: value must be either a schema object or a boolean");
}

}  // namespace norq::openapi3
