/*
 * Answers from the kind of value held, not from its content, whether a field may need quoting and
 * what its plain text is.
 */
#include "logger/field_value.h"

#include "base/gofmt.h"

namespace norq::logger {

bool FieldValue::IsTextual() const {
  return std::holds_alternative<std::string>(value_) || std::holds_alternative<base::Error>(value_);
}

std::string FieldValue::Text() const {
  // A kind added to the variant needs an overload here, or std::visit fails to compile or picks
  // one that converts.
  struct Visitor {
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(const base::Error& e) const { return e.Message(); }
    std::string operator()(int64_t v) const { return std::to_string(v); }
    std::string operator()(uint64_t v) const { return std::to_string(v); }
    // Gives 1e+21 for 1e21, where std::to_string would write out all the digits.
    std::string operator()(double v) const { return base::Sprintf("%v", v); }
    std::string operator()(bool v) const { return v ? "true" : "false"; }
  };
  return std::visit(Visitor{}, value_);
}

}  // namespace norq::logger
