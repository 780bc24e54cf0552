// The pieces shared by the objects' JSON Pointer lookups (JSONLookup): one
// step by a decoded token into an extension map, into a record's fields
// by their JSON keys, and through a reference wrapper, which a lookup
// answers with a bare Ref when it holds reference text, so that a pointer
// walk sees the reference rather than what it resolved to.
//
// Internal to the package: only its .cpp files include this header.
//
// Thread-safety: reentrant; the looked-up object must not change meanwhile.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "openapi3/origin.h"
#include "reflect/dynamic.h"
#include "reflect/ptr.h"
#include "reflect/type_info.h"

namespace norq::openapi3::internal {

// The entry of ext under token; "object has no key %q" when there is none.
base::Error ExtensionLookup(const Extensions& ext, const std::string& token, reflect::Dynamic* out);

// A new Ref record holding only ref.
reflect::Dynamic RefRecord(const std::string& ref);

// A wrapper as a lookup gives it: a Ref for a reference, else its value
// (possibly absent).
template <class W>
reflect::Dynamic RefOrValue(const W& w) {
  if (!w.Ref.empty()) return RefRecord(w.Ref);
  return reflect::Dynamic::Of(w.Value);
}

// The field of the record at `record`, described by `shadow`, whose JSON
// key is token; false when no field has that key. A generic field gives
// the value it holds. "__origin__" names the Origin field.
bool FieldByKey(const reflect::TypeInfo& shadow, const void* record, std::string_view token,
                reflect::Dynamic* out);

// A step into a record without a lookup of its own: FieldByKey, else
// "object has no field %q".
base::Error FieldLookup(const reflect::TypeInfo& shadow, const void* record,
                        const std::string& token, reflect::Dynamic* out);

// A step into an absent value: "nil value has no field %q".
base::Error NilValueLookup(const std::string& token);

// The step into an object whose fixed keys name their fields, one of them
// (wrapped_key) holding a wrapper: that key gives RefOrValue while the
// wrapper is present; when it is absent, that key, "__origin__" and every
// other token are looked for among the extensions.
template <class W>
base::Error WrappedFieldLookup(const reflect::TypeInfo& shadow, const void* record,
                               const Extensions& ext, std::string_view wrapped_key,
                               const reflect::Ptr<W>& wrapped, const std::string& token,
                               reflect::Dynamic* out) {
  if (token == wrapped_key) {
    if (wrapped) {
      *out = RefOrValue(*wrapped);
      return {};
    }
  } else if (token != kOriginKey && FieldByKey(shadow, record, token, out)) {
    return {};
  }
  return ExtensionLookup(ext, token, out);
}

}  // namespace norq::openapi3::internal
