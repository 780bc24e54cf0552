/*
 * Judges a callable's shape step by step and returns the text of the first refusal, or an empty
 * string when the function can be served. Names, counts and positions are checked before
 * RegisterType is called for the request and then for the response, so a shape refused by those
 * checks registers nothing.
 */
#include "quobe/dispatcher_shape.h"

#include <fmt/format.h>

#include "quobe/dispatcher_types.h"
#include "reflect/kind.h"

namespace norq::quobe {
namespace {

// The text Go prints for the error interface.
constexpr char kErrorTypeText[] = "error";
constexpr char kRequestRole[] = "request";
constexpr char kResponseRole[] = "response";

}  // namespace

std::string ValidateFunc(const std::string& name, const FuncShape& shape) {
  if (name.empty()) return "funcName cannot be empty";
  if (!shape.is_function)
    return fmt::format("function [{}] must be a function instead of {}", name, shape.type_text);
  // params leaves the receiver out, so d is added here and taken off again in the text. A method
  // with three parameters gives in_num 4, which is above d + 2 = 3, and is reported as 3.
  const int d = shape.receiver;
  const int in_num = d + static_cast<int>(shape.params.size());
  if (in_num == d + 2) {
    const ShapeSlot& first = shape.params[0];
    // is_error must be tested first: an error slot has a null type function, and calling it would
    // crash.
    if (first.is_error || first.type().kind() != reflect::Kind::kString)
      return fmt::format(
          "unexpected type for the first argument of the function [{}]: [{}]. Expected string",
          name, first.is_error ? kErrorTypeText : first.type().String());
  }
  if (in_num > d + 2)
    return fmt::format(
        "unexpected number of arguments in the function [{}]: {}. Expected 0, 1 (request) or 2 "
        "(clientAddr, request)",
        name, in_num - d);
  if (shape.results.size() == 2 && !shape.results[1].is_error)
    return fmt::format(
        "unexpected type for the second return value of the function [{}]: [{}]. Expected [{}]",
        name, shape.results[1].type().String(), kErrorTypeText);
  if (shape.results.size() > 2)
    return fmt::format(
        "unexpected number of return values for the function {}: {}. Expected 0, 1 (response) or "
        "2 (response, error)",
        name, shape.results.size());
  if (in_num > d) {
    // An error-typed request is an interface, which needs no registration.
    const ShapeSlot& req = shape.params.back();
    if (!req.is_error) {
      std::string err = RegisterType(kRequestRole, name, req.type(), req.registered());
      if (!err.empty()) return err;
    }
  }
  // A lone error result sits in slot 0 and is no response, so it is skipped. If the response is
  // refused here, the request type has already been registered.
  if (!shape.results.empty() && !shape.results[0].is_error) {
    const ShapeSlot& resp = shape.results[0];
    std::string err = RegisterType(kResponseRole, name, resp.type(), resp.registered());
    if (!err.empty()) return err;
  }
  return "";
}

}  // namespace norq::quobe
