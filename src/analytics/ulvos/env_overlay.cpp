#include "analytics/ulvos/env_overlay.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "base/gofmt.h"
#include "base/strings.h"
#include "reflect/kind.h"
#include "reflect/set_from_text.h"

namespace norq::analytics::ulvos {
namespace {

using reflect::Kind;
using reflect::TypeInfo;

bool IsNestedRecord(const TypeInfo& t) {
  return t.kind() == Kind::kStruct && t.methods().unmarshal_text == nullptr;
}

base::Error Walk(std::string_view prefix, const TypeInfo& type, void* record) {
  for (const reflect::Field& f : type.Fields()) {
    if (!f.Exported() || f.tag.Get("ignored") == "true") continue;
    void* v = f.Address(record);
    const TypeInfo* ft = &f.Type();
    if (ft->kind() == Kind::kPointer && IsNestedRecord(ft->Elem())) {
      // A nil record pointer gets a fresh record whether or not a
      // variable is set, as the walk needs somewhere to write.
      void* target = ft->ops().pointee(v);
      if (target == nullptr) target = ft->ops().allocate(v);
      v = target;
      ft = &ft->Elem();
    }
    const std::string alt = f.tag.Get("envconfig");
    const std::string key = base::ToUpper(std::string(prefix) + "_" + (alt.empty() ? f.name : alt));
    if (IsNestedRecord(*ft)) {
      if (base::Error err = Walk(f.embedded ? prefix : std::string_view(key), *ft, v)) return err;
      continue;
    }
    const char* raw = std::getenv(key.c_str());
    std::string used = key;
    if (raw == nullptr && !alt.empty()) {
      used = base::ToUpper(alt);
      raw = std::getenv(used.c_str());
    }
    std::string value;
    if (raw != nullptr) {
      value = raw;
    } else if (std::optional<std::string> def = f.tag.Lookup("default")) {
      value = *def;
    } else if (f.tag.Get("required") == "true") {
      return base::Errorf("required key %s missing value", key);
    } else {
      continue;
    }
    // A field of interface type has no syntax of its own and is not read
    // (the Kafka writer reads its time-out's variable itself); it must
    // not stop the fields after it either.
    if (ft->kind() == Kind::kInterface) continue;
    if (base::Error err = reflect::SetFromText(*ft, v, value, {reflect::BlankMap::kItem})) {
      return base::Errorf("assigning %s to %s: converting '%s' to type %s. details: %w", used,
                          f.name, value, ft->String(), err);
    }
  }
  return {};
}

}  // namespace

base::Error OverlayEnvironment(std::string_view prefix, const TypeInfo& type, void* record) {
  return Walk(prefix, type, record);
}

}  // namespace norq::analytics::ulvos
