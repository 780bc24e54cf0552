// One structured field value of a log entry: text, an error, a signed or
// unsigned integer, a floating-point number or a boolean.
//
// Texts and errors are the values that may need quoting in a log line; the
// other kinds are always printed plainly.
//
// Thread-safety: an immutable value once built; copies may be used from
// any thread.
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/error.h"

namespace norq::logger {

class FieldValue {
 public:
  FieldValue(std::string text) : value_(std::move(text)) {}
  FieldValue(std::string_view text) : value_(std::string(text)) {}
  FieldValue(const char* text) : value_(std::string(text == nullptr ? "" : text)) {}
  FieldValue(base::Error err) : value_(std::move(err)) {}
  FieldValue(bool b) : value_(b) {}
  template <std::integral T>
  requires(!std::is_same_v<T, bool>) FieldValue(T v) {
    if constexpr (std::is_signed_v<T>) {
      value_ = static_cast<int64_t>(v);
    } else {
      value_ = static_cast<uint64_t>(v);
    }
  }
  template <std::floating_point T>
  FieldValue(T v) : value_(static_cast<double>(v)) {}

  // Whether the value is a text or an error, the kinds that are quoted
  // when they hold anything but letters, digits, "-" and ".".
  bool IsTextual() const;
  // The plain text form: the text itself, the error's message, decimal
  // integers, Go's %v of a float64, "true" or "false".
  std::string Text() const;

  // Calls visitor with the held value (std::string, base::Error, int64_t,
  // uint64_t, double or bool), for formatters that keep the kinds apart.
  template <class V>
  decltype(auto) Visit(V&& visitor) const {
    return std::visit(std::forward<V>(visitor), value_);
  }

 private:
  std::variant<std::string, base::Error, int64_t, uint64_t, double, bool> value_;
};

// The fields of an entry, kept sorted by key, which is the order in which
// they are printed.
using Fields = std::map<std::string, FieldValue, std::less<>>;

}  // namespace norq::logger
