// FieldPath: where a codec finds one field of a record whose fields may be
// promoted from embedded (or inlined) records reached through pointers, as
// Go's codecs promote them. Each codec's field plan extends it with its own
// key and options.
//
// Thread-safety: immutable once built; Find may be called from any thread,
// Reach only by the thread that owns the record.
#pragma once

#include <cstddef>
#include <vector>

#include "reflect/type_info.h"

namespace norq::reflect {

// An embedded record pointer passed on the way to a field.
struct FieldHop {
  size_t offset;        // of the pointer member, from the current record
  const TypeInfo* ptr;  // the pointer's type
};

struct FieldPath {
  std::vector<FieldHop> hops;  // embedded pointers passed on the way
  size_t offset = 0;           // from the last record reached

  // The field's address in root, or null when a pointer on the way is nil.
  const void* Find(const void* root) const;
  // As Find, allocating nil pointers on the way.
  void* Reach(void* root) const;
};

}  // namespace norq::reflect
