#include "velmar/utils/capabilities.h"

#include <shared_mutex>
#include <unordered_map>

namespace norq::velmar::utils {
namespace {

struct Registry {
  std::shared_mutex mu;
  std::unordered_map<const reflect::TypeInfo*, Capabilities> caps;
};

Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

}  // namespace

const Capabilities* CapabilitiesOf(const reflect::TypeInfo& t) {
  Registry& r = registry();
  std::shared_lock lock(r.mu);
  auto it = r.caps.find(&t);
  // Entries are never erased, and unordered_map keeps element addresses.
  return it == r.caps.end() ? nullptr : &it->second;
}

void SetCapabilities(const reflect::TypeInfo& t, const Capabilities& caps) {
  Registry& r = registry();
  std::unique_lock lock(r.mu);
  auto [it, inserted] = r.caps.try_emplace(&t, caps);
  if (!inserted) {
    unsigned hooks = it->second.hooks, wrong = it->second.wrong_hooks;
    it->second = caps;
    it->second.hooks |= hooks;
    it->second.wrong_hooks |= wrong;
  }
}

bool DatabaseValue(const reflect::Dynamic& v, reflect::Dynamic* out, base::Error* err) {
  const reflect::TypeInfo* t = v.Type();
  if (t == nullptr) return false;
  const void* p = v.Value();
  if (const Capabilities* c = CapabilitiesOf(*t); c && c->value) {
    *err = c->value(p, out);
    return true;
  }
  if (t->kind() == reflect::Kind::kPointer) {
    const Capabilities* c = CapabilitiesOf(t->Elem());
    if (c && c->value) {
      const void* target = t->Pointee(p);
      // Go calls a value-receiver Value through a nil pointer and panics;
      // database/sql treats a nil pointer as NULL, which is what we give.
      if (target == nullptr) {
        *out = reflect::Dynamic();
        *err = base::Error();
        return true;
      }
      *err = c->value(target, out);
      return true;
    }
  }
  return false;
}

}  // namespace norq::velmar::utils
