/*
 * Ties a parameter's members to their JSON keys, supplies its codec, finds parameters in a list,
 * and lets a header read and write through its embedded parameter.
 */
#include "openapi3/parameter.h"

#include "openapi3/media_type.h"
#include "openapi3/object_codec.h"
#include "openapi3/schema.h"

namespace norq::openapi3 {

NORQ_RECORD(ParameterBis, "openapi3", (Extensions, R"(json:"-")"),
            (Origin, R"(json:"__origin__,omitempty")"), (Name, R"(json:"name,omitempty")"),
            (In, R"(json:"in,omitempty")"), (Description, R"(json:"description,omitempty")"),
            (Style, R"(json:"style,omitempty")"), (Explode, R"(json:"explode,omitempty")"),
            (AllowEmptyValue, R"(json:"allowEmptyValue,omitempty")"),
            (AllowReserved, R"(json:"allowReserved,omitempty")"),
            (Deprecated, R"(json:"deprecated,omitempty")"),
            (Required, R"(json:"required,omitempty")"), (Schema, R"(json:"schema,omitempty")"),
            (Example, R"(json:"example,omitempty")"), (Examples, R"(json:"examples,omitempty")"),
            (Content, R"(json:"content,omitempty")"));

NORQ_OPENAPI3_OBJECT_CODEC(Parameter, true)

Parameter* Parameters::GetByInAndName(std::string_view in, std::string_view name) const {
  for (const auto& p : *this) {
    // Null entries and unresolved references are passed over. The match is exact, case included,
    // and the plain pointer returned gives the caller no ownership.
    if (p && p->Value && p->Value->In == in && p->Value->Name == name) return p->Value.get();
  }
  return nullptr;
}

// A header has the JSON form of a parameter; name and in carry omitempty, so they are left out
// while empty.
base::Error Header::MarshalYAML(reflect::Dynamic* out) const { return Parameter.MarshalYAML(out); }
base::Error Header::MarshalJSON(std::string* out) const { return Parameter.MarshalJSON(out); }
base::Error Header::UnmarshalJSON(std::string_view data) { return Parameter.UnmarshalJSON(data); }

}  // namespace norq::openapi3
