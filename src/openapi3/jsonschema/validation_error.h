// ValidationError: one node of the error tree a failed validation yields.
//
// Each node names the place in the validated value (InstanceLocation, the
// JSON pointer tokens unescaped), the schema keyword that failed
// (KeywordLocation, an absolute URI with a JSON pointer fragment), its own
// text (Text) and the nodes it failed because of (Causes, as base::Errors
// that each hold a ValidationError). Message renders the node and all its
// causes, one per line, indented by depth. A validation's error is the
// root node: find it with base::As<ValidationError>.
//
// Thread-safety: immutable once built; safe to share between threads.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace norq::openapi3::jsonschema {

class ValidationError : public base::ErrorImpl {
 public:
  ValidationError(std::vector<std::string> instance_location, std::string keyword_location,
                  std::string text, std::vector<base::Error> causes);

  const std::vector<std::string>& InstanceLocation() const { return instance_location_; }
  const std::string& KeywordLocation() const { return keyword_location_; }
  const std::string& Text() const { return text_; }
  // The instance location as a JSON pointer ("" for the whole value).
  std::string InstancePointer() const;

  std::string Message() const override;
  std::vector<base::Error> Causes() const override { return causes_; }

 private:
  void Render(std::string* out, int depth) const;

  std::vector<std::string> instance_location_;
  std::string keyword_location_;
  std::string text_;
  std::vector<base::Error> causes_;
};

}  // namespace norq::openapi3::jsonschema
