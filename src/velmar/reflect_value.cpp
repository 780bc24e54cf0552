/*
 * Walks a destination through its pointers and interfaces to the value underneath, and yields that
 * value's type and address together with the owner the address was taken from.
 */
#include "velmar/errors.h"
#include "velmar/statement.h"

namespace norq::velmar {

base::Error ResolveReflectValue(const clause::Value& dest, bool allocate, ReflectValue* out) {
  *out = ReflectValue{};
  const reflect::Dynamic* d = dest.AsDynamic();
  if (d == nullptr || d->IsNil()) return {};
  reflect::Dynamic owner = *d;
  const reflect::TypeInfo* t = owner.Type();
  void* addr = owner.Mutable();
  bool outermost = true;
  for (;;) {
    if (t->kind() == reflect::Kind::kInterface) {
      reflect::Dynamic& inner = t->DynamicOf(addr);
      if (inner.IsNil()) break;
      t = inner.Type();
      addr = inner.Mutable();
      continue;
    }
    if (t->kind() != reflect::Kind::kPointer) break;
    void* target = t->Pointee(addr);
    if (target == nullptr) {
      // The first pointer met must already point somewhere, even with allocate set; a null one
      // further in is filled, or without allocate leaves the result empty.
      if (outermost) return ErrInvalidValue;
      if (!allocate) return {};
      target = t->Allocate(addr);
    }
    outermost = false;
    t = &t->Elem();
    addr = target;
  }
  out->Type = t;
  out->Addr = addr;
  out->Owner = std::move(owner);
  return {};
}

}  // namespace norq::velmar
