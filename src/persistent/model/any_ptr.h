// AnyPtr: a typed pointer to a destination value, what Go passes as an
// interface{} holding a pointer when a read decodes into "whatever the
// caller gave". Query decodes into it: a pointer to a list reads every
// match, a pointer to one record the first.
//
// Thread-safety: a plain handle; the pointee must outlive it and must not
// be shared while it is filled.
#pragma once

#include "reflect/describe.h"
#include "reflect/type_info.h"

namespace norq::persistent::model {

class AnyPtr {
 public:
  AnyPtr() = default;
  template <class T>
  AnyPtr(T* p)  // NOLINT: implicit, as a Go pointer converts to interface{}
      : type_(p ? &reflect::TypeOf<T>() : nullptr), value_(p) {}

  bool IsNil() const { return value_ == nullptr; }
  // The pointee's type (not the pointer's); null for nil.
  const reflect::TypeInfo* Elem() const { return type_; }
  void* Value() const { return value_; }

 private:
  const reflect::TypeInfo* type_ = nullptr;
  void* value_ = nullptr;
};

}  // namespace norq::persistent::model
