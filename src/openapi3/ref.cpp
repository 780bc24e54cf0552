/*
 * Holds the parts of the reference wrappers that do not depend on the value type, so the ValueRef
 * template can call them for every V. Reading splits a reference object into text, origin and
 * siblings; validation later judges those siblings against the options in the context. Writing
 * produces the bare reference object and drops the siblings.
 */
#include "openapi3/ref.h"

#include "base/gofmt.h"
#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "encoding/json/stack_guard.h"
#include "encoding/json/string_codec.h"

namespace norq::openapi3::internal {

namespace json = encoding::json;

// Decodes data twice: once for the reference text, once as a map of all keys. f is touched only
// after both succeed, so on false the caller can read the same data as an inline value.
bool DecodeRefPart(std::string_view data, RefFields* f) {
  openapi3::Ref r;
  if (json::Unmarshal(data, &r) || r.Ref.empty()) return false;
  Extensions others;
  if (json::Unmarshal(data, &others)) return false;
  others.erase("$ref");
  others.erase(kOriginKey);
  f->Ref = std::move(r.Ref);
  f->Origin = std::move(r.Origin);
  // For {"$ref":"#/a","x-a":1,"description":"d"}, extra becomes [description, x-a] and Extensions
  // keeps x-a. The value of description is dropped; only its name survives for CheckRefSiblings.
  if (!others.empty()) {
    reflect::Slice<std::string> names = reflect::Slice<std::string>::Empty();
    Extensions ext;
    for (auto& [k, v] : others) {  // the map iterates in ascending byte order
      names.push_back(k);
      if (k.starts_with("x-")) ext[k] = v;
    }
    f->extra = std::move(names);
    if (!ext.empty()) f->Extensions = std::move(ext);
  }
  return true;
}

bool IsNullJSON(std::string_view data) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!data.empty() && blank(data.front())) data.remove_prefix(1);
  while (!data.empty() && blank(data.back())) data.remove_suffix(1);
  return data == "null";
}

base::Error EncodeRefObject(const std::string& ref, std::string* out) {
  std::string s = "{\"$ref\":";
  json::AppendQuoted(s, ref, true);
  s.push_back('}');
  *out = std::move(s);
  json::MarkCompact(*out);
  return {};
}

base::Error CheckRefSiblings(const base::Context& ctx, const RefFields& f, bool schema) {
  const ValidationOptions& o = getValidationOptions(ctx);
  std::vector<std::string> bad;
  // Names found in Extensions are passed over here; they count as bad only under the option tested
  // below.
  for (const std::string& name : f.extra) {
    if (!o.extraSiblingFieldsAllowed.count(name) && !f.Extensions.contains(name)) {
      bad.push_back(name);
    }
  }
  if (o.schemaExtensionsInRefProhibited) {
    for (const auto& [name, v] : f.Extensions) {
      if (!o.extraSiblingFieldsAllowed.count(name)) bad.push_back(name);
    }
  }
  if (bad.empty() || (schema && o.jsonSchema2020ValidationEnabled)) return {};
  return base::Errorf("extra sibling fields: %+v", bad);
}

base::Error CheckWriteDepth() {
  return json::StackLow() ? json::ErrExceededMaxDepth : base::Error();
}

}  // namespace norq::openapi3::internal

namespace norq::openapi3 {

base::Error foundUnresolvedRef(const std::string& ref) {
  return base::Errorf("found unresolved ref: %q", ref);
}

}  // namespace norq::openapi3
