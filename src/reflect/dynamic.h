// Dynamic: Go's interface{}, a value of any described type or nil.
//
// A Dynamic holds a TypeInfo and a shared value of that type. The generic
// tree that decoders produce for free-form data is made of ordinary typed
// values, exactly the ones Go produces: nil, bool, int64, uint64, float64,
// Number (number text kept as read), std::string, List ([]interface {}) and
// Object (map[string]interface {}).
//
// Copies share the held value, as Go shares a map or slice held in an
// interface; change a held value through Mutable only when no other copy
// can observe it.
//
// Thread-safety: a plain value; concurrent reads of shared held values are
// safe, writes are not.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "reflect/describe.h"
#include "reflect/map.h"
#include "reflect/slice.h"
#include "reflect/type_info.h"

namespace norq::reflect {

// encoding/json's Number: a number kept as its literal text.
struct Number : std::string {
  using std::string::string;
  explicit Number(std::string s) : std::string(std::move(s)) {}
  // Go's Number.String().
  const std::string& String() const { return *this; }
};
NORQ_NAMED(Number, "json", "Number");

class Dynamic {
 public:
  using List = Slice<Dynamic>;
  using Object = Map<std::string, Dynamic>;

  // The nil interface.
  Dynamic() = default;
  Dynamic(const Dynamic&) = default;
  Dynamic(Dynamic&&) noexcept = default;
  Dynamic& operator=(const Dynamic&) = default;
  Dynamic& operator=(Dynamic&&) noexcept = default;
  // Tears a generic tree down without recursion, so that a document nested
  // thousands of levels deep cannot exhaust the stack when it goes away.
  ~Dynamic();
  Dynamic(const TypeInfo& type, std::shared_ptr<void> value)
      : type_(&type), value_(std::move(value)) {}

  template <class T>
  static Dynamic Of(T v) {
    return Dynamic(TypeOf<T>(), std::make_shared<T>(std::move(v)));
  }

  bool IsNil() const { return type_ == nullptr; }
  // The held value's type; null for nil.
  const TypeInfo* Type() const { return type_; }
  const void* Value() const { return value_.get(); }
  void* Mutable() { return value_.get(); }

  // The held value when it is exactly a T, else null.
  template <class T>
  const T* As() const {
    return type_ == &TypeOf<T>() ? static_cast<const T*>(value_.get()) : nullptr;
  }
  template <class T>
  T* MutableAs() {
    return type_ == &TypeOf<T>() ? static_cast<T*>(value_.get()) : nullptr;
  }

  void reset() {
    type_ = nullptr;
    value_.reset();
  }

 private:
  const TypeInfo* type_ = nullptr;
  std::shared_ptr<void> value_;
};

namespace detail {
template <>
inline constexpr bool kIsBuiltin<Dynamic> = true;
}  // namespace detail

}  // namespace norq::reflect
