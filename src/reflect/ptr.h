// Ptr<T>: Go's *T, a nil-able pointer whose copies alias one value, as Go
// pointers do.
//
// Thread-safety: as std::shared_ptr; the pointee is not synchronised.
#pragma once

#include <memory>
#include <utility>

namespace norq::reflect {

template <class T>
class Ptr {
 public:
  using norq_base = Ptr<T>;
  using element_type = T;

  Ptr() = default;
  Ptr(std::nullptr_t) {}  // NOLINT: implicit like Go's nil
  explicit Ptr(std::shared_ptr<T> p) : p_(std::move(p)) {}

  // new(T) with a value.
  static Ptr Make(T v = T()) { return Ptr(std::make_shared<T>(std::move(v))); }

  bool IsNil() const { return p_ == nullptr; }
  explicit operator bool() const { return p_ != nullptr; }
  T* get() const { return p_.get(); }
  T& operator*() const { return *p_; }
  T* operator->() const { return p_.get(); }
  const std::shared_ptr<T>& Shared() const { return p_; }
  void reset() { p_.reset(); }

  // Points this at a fresh zero value and returns it.
  T& Allocate() {
    p_ = std::make_shared<T>();
    return *p_;
  }

  // Pointer identity, as Go's == on pointers.
  friend bool operator==(const Ptr& a, const Ptr& b) { return a.p_ == b.p_; }

 private:
  std::shared_ptr<T> p_;
};

}  // namespace norq::reflect
