#include "openapi3/ref.h"

#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "encoding/json/stack_guard.h"
#include "encoding/json/string_codec.h"

namespace norq::openapi3::internal {

namespace json = encoding::json;

bool DecodeRefPart(std::string_view data, RefFields* f) {
  openapi3::Ref r;
  if (json::Unmarshal(data, &r) || r.Ref.empty()) return false;
  Extensions others;
  if (json::Unmarshal(data, &others)) return false;
  others.erase("$ref");
  others.erase(kOriginKey);
  f->Ref = std::move(r.Ref);
  f->Origin = std::move(r.Origin);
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
  return {};
}

base::Error CheckWriteDepth() {
  return json::StackLow() ? json::ErrExceededMaxDepth : base::Error();
}

}  // namespace norq::openapi3::internal
