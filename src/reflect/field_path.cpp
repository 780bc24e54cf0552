/*
 * Walks from a record's address to a field through embedded pointers; each hop's offset counts
 * from the record the previous hop reached.
 */
#include "reflect/field_path.h"

namespace norq::reflect {

const void* FieldPath::Find(const void* root) const {
  const char* at = static_cast<const char*>(root);
  for (const FieldHop& h : hops) {
    at = static_cast<const char*>(h.ptr->Pointee(at + h.offset));
    if (at == nullptr) return nullptr;
  }
  // With no hops this is simply root plus offset.
  return at + offset;
}

void* FieldPath::Reach(void* root) const {
  char* at = static_cast<char*>(root);
  for (const FieldHop& h : hops) {
    void* p = h.ptr->Pointee(at + h.offset);
    if (p == nullptr) p = h.ptr->Allocate(at + h.offset);
    at = static_cast<char*>(p);
  }
  return at + offset;
}

}  // namespace norq::reflect
