// Value: one SQL argument or column value, NULL-aware.
//
// The kinds are those Go's database/sql drivers exchange (driver.Value):
// NULL, signed and unsigned 64-bit integers, doubles, booleans, text, bytes
// and instants. Text and bytes are kept apart because the drivers type them
// differently on the wire (untyped text, typed bytea or a binary literal).
// A nil Bytes argument is written as NULL, as Go's drivers write a nil
// []byte.
//
// Thread-safety: a plain value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "base/time.h"
#include "reflect/bytes.h"

namespace norq::sql {

struct Null {
  friend bool operator==(Null, Null) { return true; }
};

class Value {
 public:
  using Storage =
      std::variant<Null, int64_t, uint64_t, double, bool, std::string, reflect::Bytes, base::Time>;

  Value() = default;
  Value(Null) {}
  Value(std::nullptr_t) {}
  template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
  Value(I v) {
    if constexpr (std::is_signed_v<I>) {
      v_ = static_cast<int64_t>(v);
    } else {
      v_ = static_cast<uint64_t>(v);
    }
  }
  Value(bool v) : v_(v) {}
  Value(double v) : v_(v) {}
  Value(float v) : v_(static_cast<double>(v)) {}
  Value(std::string v) : v_(std::move(v)) {}
  Value(std::string_view v) : v_(std::string(v)) {}
  Value(const char* v) : v_(std::string(v)) {}
  Value(reflect::Bytes v) {
    if (v.IsNil()) return;
    v_ = std::move(v);
  }
  Value(base::Time v) : v_(std::move(v)) {}

  bool IsNull() const { return std::holds_alternative<Null>(v_); }
  template <class T>
  bool Is() const {
    return std::holds_alternative<T>(v_);
  }
  template <class T>
  const T& Get() const {
    return std::get<T>(v_);
  }
  // Moves the value out; it must hold a T.
  template <class T>
  T Take() && {
    return std::get<T>(std::move(v_));
  }
  const Storage& storage() const { return v_; }

  // The Go type name of the value as database/sql would hold it, for error
  // texts ("int64", "[]uint8", "time.Time", "<nil>").
  std::string_view GoTypeName() const;
  // The value in Go's %v form, for error texts and literal writers.
  std::string String() const;

  friend bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

 private:
  Storage v_;
};

}  // namespace norq::sql
