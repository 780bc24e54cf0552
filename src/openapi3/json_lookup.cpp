/*
 * Takes single steps of a JSON Pointer walk, finding a token in an extension map or among a
 * record's fields as reflection describes them. The lookups answer through out, and a failed step
 * leaves out untouched and names the token in its error.
 */
#include "openapi3/json_lookup.h"

#include "base/gofmt.h"
#include "openapi3/ref.h"
#include "reflect/struct_tag.h"

namespace norq::openapi3::internal {

base::Error ExtensionLookup(const Extensions& ext, const std::string& token,
                            reflect::Dynamic* out) {
  auto it = ext.find(token);
  if (it == ext.end()) return base::Errorf("object has no key %q", token);
  *out = it->second;
  return {};
}

reflect::Dynamic RefRecord(const std::string& ref) {
  openapi3::Ref r;
  r.Ref = ref;
  return reflect::Dynamic::Of(std::move(r));
}

bool FieldByKey(const reflect::TypeInfo& shadow, const void* record, std::string_view token,
                reflect::Dynamic* out) {
  for (const reflect::Field& f : shadow.Fields()) {
    reflect::TagValue tag(f.tag.Get("json"));
    // A tag without a name falls back to the field's own name, and the name "-" hides the field
    // from lookup.
    const std::string& key = tag.Name().empty() ? f.name : tag.Name();
    if (tag.Name() == "-" || key != token) continue;
    const reflect::TypeInfo& type = f.Type();
    const void* value = f.Address(record);
    if (type.kind() == reflect::Kind::kInterface) {
      *out = type.DynamicOf(value);
      return true;
    }
    // The result owns a copy made through the type's own operations, so it does not point at the
    // field itself.
    std::shared_ptr<void> copy = type.New();
    type.Copy(copy.get(), value);
    *out = reflect::Dynamic(type, std::move(copy));
    return true;
  }
  return false;
}

base::Error FieldLookup(const reflect::TypeInfo& shadow, const void* record,
                        const std::string& token, reflect::Dynamic* out) {
  if (FieldByKey(shadow, record, token, out)) return {};
  return base::Errorf("object has no field %q", token);
}

base::Error NilValueLookup(const std::string& token) {
  return base::Errorf("nil value has no field %q", token);
}

}  // namespace norq::openapi3::internal
