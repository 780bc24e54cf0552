// Schema: the Schema Object of OpenAPI 3.0 and 3.1 in one record, with the
// keywords of both versions side by side, and its companions Types (the
// "type" keyword, one name or a list) and AdditionalProperties (a boolean
// or a schema).
//
// Subschemas are held through SchemaRef wrappers, so one Schema may be
// reachable from many places and schema graphs may be cyclic.
//
// Thread-safety: plain values; a document is changed by one task at a
// time.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "openapi3/codec_methods.h"
#include "openapi3/component_maps.h"
#include "openapi3/example.h"
#include "openapi3/external_docs.h"
#include "openapi3/origin.h"
#include "openapi3/refs.h"
#include "openapi3/schema_validation_settings.h"
#include "openapi3/validation_options.h"
#include "openapi3/xml.h"
#include "reflect/describe.h"

namespace norq::openapi3 {

// The allowed type names. A schema holds it optionally: a nil Ptr permits
// every type, a present empty list none.
struct Types : reflect::Slice<std::string> {
  using reflect::Slice<std::string>::Slice;

  bool Is(std::string_view name) const { return size() == 1 && (*this)[0] == name; }
  bool Includes(std::string_view name) const;
  bool Permits(std::string_view name) const { return Includes(name); }
  bool IncludesNull() const { return Includes("null"); }
  bool IsMultiple() const { return size() > 1; }
  bool IsSingle() const { return size() == 1; }
  bool IsEmpty() const { return empty(); }

  NORQ_OPENAPI3_CODEC_METHODS;
};
NORQ_NAMED(Types, "openapi3", "Types");

// The forms of Types' queries that take the optional list itself, for
// which an absent list is valid.
bool TypesPermits(const reflect::Ptr<Types>& t, std::string_view name);
bool TypesIncludes(const reflect::Ptr<Types>& t, std::string_view name);

struct AdditionalProperties {
  reflect::Ptr<bool> Has;
  reflect::Ptr<SchemaRef> Schema;

  NORQ_OPENAPI3_CODEC_METHODS;
};
NORQ_RECORD(AdditionalProperties, "openapi3");

struct SchemaRefs : reflect::Slice<reflect::Ptr<SchemaRef>> {
  using reflect::Slice<reflect::Ptr<SchemaRef>>::Slice;
  // The element at a decimal index: its Ref when it is a reference, else
  // its schema.
  base::Error JSONLookup(const std::string& token, reflect::Dynamic* out) const;
};
NORQ_NAMED(SchemaRefs, "openapi3", "SchemaRefs");

struct SchemaBis {
  openapi3::Extensions Extensions;
  reflect::Ptr<openapi3::Origin> Origin;
  SchemaRefs OneOf;
  SchemaRefs AnyOf;
  SchemaRefs AllOf;
  reflect::Ptr<SchemaRef> Not;
  reflect::Ptr<Types> Type;
  std::string Title;
  std::string Format;
  std::string Description;
  reflect::Slice<reflect::Dynamic> Enum;
  reflect::Dynamic Default;
  reflect::Dynamic Example;
  reflect::Ptr<openapi3::ExternalDocs> ExternalDocs;
  bool UniqueItems = false;
  reflect::Ptr<bool> ExclusiveMinBool;
  reflect::Ptr<bool> ExclusiveMaxBool;
  bool Nullable = false;
  bool ReadOnly = false;
  bool WriteOnly = false;
  bool AllowEmptyValue = false;
  bool Deprecated = false;
  reflect::Ptr<openapi3::XML> XML;
  reflect::Ptr<double> ExclusiveMin;
  reflect::Ptr<double> ExclusiveMax;
  reflect::Ptr<double> Min;
  reflect::Ptr<double> Max;
  reflect::Ptr<double> MultipleOf;
  uint64_t MinLength = 0;
  reflect::Ptr<uint64_t> MaxLength;
  std::string Pattern;
  uint64_t MinItems = 0;
  reflect::Ptr<uint64_t> MaxItems;
  reflect::Ptr<SchemaRef> Items;
  reflect::Slice<std::string> Required;
  Schemas Properties;
  uint64_t MinProps = 0;
  reflect::Ptr<uint64_t> MaxProps;
  openapi3::AdditionalProperties AdditionalProperties;
  reflect::Ptr<openapi3::Discriminator> Discriminator;
  reflect::Dynamic Const;
  reflect::Slice<reflect::Dynamic> Examples;
  SchemaRefs PrefixItems;
  reflect::Ptr<SchemaRef> Contains;
  reflect::Ptr<uint64_t> MinContains;
  reflect::Ptr<uint64_t> MaxContains;
  Schemas PatternProperties;
  Schemas DependentSchemas;
  reflect::Ptr<SchemaRef> PropertyNames;
  reflect::Ptr<SchemaRef> UnevaluatedItems;
  reflect::Ptr<SchemaRef> UnevaluatedProperties;
};

struct Schema : SchemaBis {
  NORQ_OPENAPI3_CODEC_METHODS;
  NORQ_OPENAPI3_SHADOW_TYPE;

  // One JSON Pointer step: a keyword's value (a Ref for a subschema that is
  // a reference), else the extension of that name.
  base::Error JSONLookup(const std::string& token, reflect::Dynamic* out) const;
  // A new inline wrapper holding s (Go's s.NewRef(); the schema must be
  // held by a Ptr to be shared).
  static reflect::Ptr<SchemaRef> NewRef(reflect::Ptr<Schema> s);
  // Nullable, or a type list holding "null".
  bool PermitsNull() const;
  // Whether the schema sets no constraint, neither itself nor through a
  // subschema. Terminates on cyclic graphs: a schema met again counts as
  // empty.
  bool IsEmpty() const;

  // Value validation: nil when value satisfies the schema. value is a
  // decoded JSON tree (reflect::Dynamic's generic kinds); with a defaults
  // hook in the options, missing properties of its objects receive their
  // schema's default.
  base::Error VisitJSON(const reflect::Dynamic& value,
                        const SchemaValidationOptionList& opts = {}) const;
  // The checks of one kind only, with zero settings.
  base::Error VisitJSONBoolean(bool value) const;
  base::Error VisitJSONNumber(double value) const;
  base::Error VisitJSONString(const std::string& value) const;
  base::Error VisitJSONArray(const reflect::Dynamic::List& value) const;
  base::Error VisitJSONObject(const reflect::Dynamic::Object& value) const;
  // Fail-fast yes/no forms of the above.
  bool IsMatching(const reflect::Dynamic& value) const;
  bool IsMatchingJSONBoolean(bool value) const;
  bool IsMatchingJSONNumber(double value) const;
  bool IsMatchingJSONString(const std::string& value) const;
  bool IsMatchingJSONArray(const reflect::Dynamic::List& value) const;
  bool IsMatchingJSONObject(const reflect::Dynamic::Object& value) const;

  // Well-formedness: known types and formats, compiling patterns, resolved
  // references, and default and example values that satisfy the schema.
  // Subschemas nested deeper than the calling task's stack can walk give
  // the error "schema nested too deeply to validate".
  base::Error Validate(const base::Context& ctx, const ValidationOptionList& opts = {}) const;

  Schema& WithNullable();
  Schema& WithMin(double v);
  Schema& WithMax(double v);
  Schema& WithExclusiveMin(bool v);
  Schema& WithExclusiveMax(bool v);
  Schema& WithExclusiveMinNumber(double v);
  Schema& WithExclusiveMaxNumber(double v);
  Schema& WithEnum(std::vector<reflect::Dynamic> values);
  Schema& WithDefault(reflect::Dynamic v);
  Schema& WithFormat(std::string v);
  Schema& WithLength(int64_t n);
  Schema& WithMinLength(int64_t n);
  Schema& WithMaxLength(int64_t n);
  Schema& WithLengthDecodedBase64(int64_t n);
  Schema& WithMinLengthDecodedBase64(int64_t n);
  Schema& WithMaxLengthDecodedBase64(int64_t n);
  Schema& WithPattern(std::string v);
  Schema& WithItems(reflect::Ptr<Schema> s);
  Schema& WithMinItems(int64_t n);
  Schema& WithMaxItems(int64_t n);
  Schema& WithUniqueItems(bool v);
  Schema& WithProperty(const std::string& name, reflect::Ptr<Schema> s);
  Schema& WithPropertyRef(const std::string& name, reflect::Ptr<SchemaRef> ref);
  Schema& WithProperties(const std::map<std::string, reflect::Ptr<Schema>>& props);
  Schema& WithRequired(std::vector<std::string> names);
  Schema& WithMinProperties(int64_t n);
  Schema& WithMaxProperties(int64_t n);
  Schema& WithAnyAdditionalProperties();
  Schema& WithoutAdditionalProperties();
  Schema& WithAdditionalProperties(reflect::Ptr<Schema> s);
};
NORQ_RECORD(Schema, "openapi3");

}  // namespace norq::openapi3
