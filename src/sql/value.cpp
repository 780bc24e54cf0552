/*
 * Renders a stored SQL value as text for error messages and literals. GoTypeName names the kind
 * that the variant holds, String writes its content, and both only read the value.
 */
#include "sql/value.h"

#include <charconv>
#include <cmath>

namespace norq::sql {

// The cases follow the order of the alternatives in Value::Storage: 0 is Null, 5 is std::string,
// and 7, base::Time, falls to the default. Reordering or inserting an alternative there shifts the
// names here without a compile error.
std::string_view Value::GoTypeName() const {
  switch (v_.index()) {
    case 0:
      return "<nil>";
    case 1:
      return "int64";
    case 2:
      return "uint64";
    case 3:
      return "float64";
    case 4:
      return "bool";
    case 5:
      return "string";
    case 6:
      return "[]uint8";
    default:
      return "time.Time";
  }
}

std::string Value::String() const {
  struct Visitor {
    std::string operator()(Null) const { return "<nil>"; }
    std::string operator()(int64_t v) const { return std::to_string(v); }
    std::string operator()(uint64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const {
      if (std::isnan(v)) return "NaN";
      if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
      char buf[64];
      // Without a precision, to_chars writes the shortest text that reads back as the same double.
      // It adds no terminating zero, so the length comes from r.ptr.
      auto r = std::to_chars(buf, buf + sizeof buf, v);
      return std::string(buf, r.ptr);
    }
    std::string operator()(bool v) const { return v ? "true" : "false"; }
    std::string operator()(const std::string& v) const { return v; }
    std::string operator()(const reflect::Bytes& v) const { return v.str(); }
    std::string operator()(const base::Time& v) const { return v.String(); }
  };
  return std::visit(Visitor{}, v_);
}

}  // namespace norq::sql
