/*
 * Builds error nodes and renders a tree of them depth first, each parent before its causes, by
 * passing one output string down the recursion.
 */
#include "openapi3/jsonschema/validation_error.h"

#include "base/gofmt.h"
#include "openapi3/jsonschema/json_pointer.h"

namespace norq::openapi3::jsonschema {

ValidationError::ValidationError(std::vector<std::string> instance_location,
                                 std::string keyword_location, std::string text,
                                 std::vector<base::Error> causes)
    : instance_location_(std::move(instance_location)),
      keyword_location_(std::move(keyword_location)),
      text_(std::move(text)),
      causes_(std::move(causes)) {}

std::string ValidationError::InstancePointer() const {
  std::string out;
  for (const std::string& token : instance_location_) {
    out += '/';
    out += EscapePointerToken(token);
  }
  return out;
}

std::string ValidationError::Message() const {
  std::string out;
  Render(&out, 0);
  return out;
}

// The newline comes before a nested node, so the text never ends in one. A cause at depth 1 starts
// with "\n  at ".
void ValidationError::Render(std::string* out, int depth) const {
  if (depth > 0) {
    out->push_back('\n');
    out->append(static_cast<size_t>(depth) * 2, ' ');
  }
  *out += base::Sprintf("at %q: %s", InstancePointer(), text_);
  // A cause that is not a ValidationError is left out of the text, though Causes() still returns
  // it.
  for (const base::Error& cause : causes_) {
    if (auto* node = dynamic_cast<const ValidationError*>(cause.Impl())) {
      node->Render(out, depth + 1);
    }
  }
}

}  // namespace norq::openapi3::jsonschema
