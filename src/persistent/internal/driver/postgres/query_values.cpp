/*
 * Checks and quotes names for SQL text, and sorts loosely typed values by their runtime type.
 * Names from a query must fit a narrow ASCII rule, while catalogue names are quoted whatever they
 * contain. The value helpers answer a mismatch with null or false and leave it to the caller
 * whether that is an error.
 */
#include "persistent/internal/driver/postgres/query_values.h"

#include "base/gofmt.h"
#include "persistent/model/object_id.h"
#include "reflect/go_format.h"

namespace norq::persistent::internal::driver::postgres {

base::Error sanitizeIdentifier(std::string_view name, std::string* quoted) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  // An empty name fails here, before name[0] is read.
  bool ok = !name.empty() && letter(name[0]);
  for (size_t i = 1; ok && i < name.size(); ++i) {
    ok = letter(name[i]) || (name[i] >= '0' && name[i] <= '9');
  }
  if (!ok) return base::Errorf("invalid identifier: %s", name);
  *quoted = "\"" + std::string(name) + "\"";
  return {};
}

std::string quoteCatalogName(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

const Document* asDocument(const reflect::Dynamic& v) {
  if (const auto* d = v.As<model::DBM>()) return d;
  return v.As<Document>();
}

const reflect::GoInt* asPlainInt(const reflect::Dynamic& v) { return v.As<reflect::GoInt>(); }

bool listElements(const reflect::Dynamic& v, std::vector<reflect::Dynamic>* out) {
  if (v.IsNil()) return false;
  const reflect::TypeInfo& t = *v.Type();
  if (t.kind() != reflect::Kind::kSlice && t.kind() != reflect::Kind::kArray) return false;
  // Cleared only once the kind is accepted, so a false result leaves the caller's vector as it
  // was.
  out->clear();
  const reflect::TypeInfo& et = t.Elem();
  // Elements that are already Dynamic are copied as they are; the other branch would wrap them a
  // second time.
  const bool any = &et == &reflect::TypeOf<reflect::Dynamic>();
  const size_t n = t.Len(v.Value());
  for (size_t i = 0; i < n; ++i) {
    const void* e = t.Index(v.Value(), i);
    if (any) {
      out->push_back(*static_cast<const reflect::Dynamic*>(e));
    } else {
      reflect::Dynamic copy(et, et.New());
      et.Copy(copy.Mutable(), e);
      out->push_back(std::move(copy));
    }
  }
  return true;
}

std::string valueText(const reflect::Dynamic& v) {
  if (const auto* id = v.As<model::ObjectID>()) return id->Hex();
  if (const auto* s = v.As<std::string>()) return *s;
  return base::Sprintf("%v", v);
}

}  // namespace norq::persistent::internal::driver::postgres
