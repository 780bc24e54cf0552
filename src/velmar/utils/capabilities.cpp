/*
 * Works out which optional operations a described type offers and keeps the answer in one
 * process-wide table. CapabilitiesOf fills an entry on first request and SetSliceType adds the
 * list type to the same entry, whichever of them comes first. DatabaseValue uses these entries to
 * turn a value, or what a pointer refers to, into its database form.
 */
#include "velmar/utils/capabilities.h"

#include <iterator>
#include <shared_mutex>
#include <unordered_map>

namespace norq::velmar::utils {
namespace {

struct Registry {
  std::shared_mutex mu;
  // The key is the address of the description, so a TypeInfo must stay alive at one address for as
  // long as the table is in use.
  std::unordered_map<const reflect::TypeInfo*, Capabilities> caps;
};

Registry& registry() {
  // Never deleted, so lookups made while static objects are destroyed at exit still find a live
  // table.
  static Registry* r = new Registry;
  return *r;
}

using reflect::MethodName;

// In the bit order of Capabilities::hooks.
constexpr MethodName kHooks[] = {
    MethodName::kBeforeCreate, MethodName::kAfterCreate, MethodName::kBeforeUpdate,
    MethodName::kAfterUpdate,  MethodName::kBeforeSave,  MethodName::kAfterSave,
    MethodName::kBeforeDelete, MethodName::kAfterDelete, MethodName::kAfterFind,
};

Capabilities Describe(const reflect::TypeInfo& t) {
  Capabilities c;
  c.value = t.MethodByName(MethodName::kValue).As<base::Error(reflect::Dynamic*)>();
  c.scan = t.MethodByName(MethodName::kScan).As<base::Error(const reflect::Dynamic&)>();
  c.table_name = t.MethodByName(MethodName::kTableName).As<std::string()>();
  c.velmar_data_type = t.MethodByName(MethodName::kVelmarDataType).As<std::string()>();
  c.velmar_db_data_type =
      t.MethodByName(MethodName::kVelmarDBDataType).As<std::string(DB&, const schema::Field&)>();
  for (size_t i = 0; i < std::size(kHooks); i++) {
    const reflect::Method& m = t.MethodByName(kHooks[i]);
    if (auto fn = m.As<base::Error(DB&)>()) {
      // Bit and array position go together: AfterCreate is at index 1, so it sets the bit of value
      // 2 and fills hook_fns[1]. A member of that name with another signature sets the same bit in
      // wrong_hooks and leaves the function null.
      c.hooks |= 1u << i;
      c.hook_fns[i] = fn;
    } else if (m.Found()) {
      c.wrong_hooks |= 1u << i;
    }
  }
  using Provider = FieldClauses(const schema::Field&);
  c.create_clauses = t.MethodByName(MethodName::kCreateClauses).As<Provider>();
  c.query_clauses = t.MethodByName(MethodName::kQueryClauses).As<Provider>();
  c.update_clauses = t.MethodByName(MethodName::kUpdateClauses).As<Provider>();
  c.delete_clauses = t.MethodByName(MethodName::kDeleteClauses).As<Provider>();
  return c;
}

}  // namespace

const Capabilities* CapabilitiesOf(const reflect::TypeInfo& t) {
  Registry& r = registry();
  {
    std::shared_lock lock(r.mu);
    auto it = r.caps.find(&t);
    // Entries are never erased, and unordered_map keeps element addresses.
    if (it != r.caps.end()) return &it->second;
  }
  // The description is read without holding the lock, so two threads may both do it for a new
  // type. try_emplace keeps the entry that came first and drops the other result, so both callers
  // get the same pointer.
  Capabilities c = Describe(t);
  std::unique_lock lock(r.mu);
  return &r.caps.try_emplace(&t, c).first->second;
}

void SetSliceType(const reflect::TypeInfo& t, const reflect::TypeInfo* (*slice_type)()) {
  Registry& r = registry();
  Capabilities c = Describe(t);
  std::unique_lock lock(r.mu);
  // An entry that already exists is changed in place, so pointers handed out earlier by
  // CapabilitiesOf lead to the new slice_type too.
  r.caps.try_emplace(&t, c).first->second.slice_type = slice_type;
}

bool DatabaseValue(const reflect::Dynamic& v, reflect::Dynamic* out, base::Error* err) {
  const reflect::TypeInfo* t = v.Type();
  // An untyped nil offers nothing; out and err are left untouched.
  if (t == nullptr) return false;
  const void* p = v.Value();
  // True means only that the type has the operation. It may still have failed, so a caller that
  // cares must look at *err as well.
  if (const Capabilities* c = CapabilitiesOf(*t); c && c->value) {
    *err = c->value(p, out);
    return true;
  }
  // One pointer level is followed: a *T finds the operation of T, while a **T gets false unless *T
  // has one itself.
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
