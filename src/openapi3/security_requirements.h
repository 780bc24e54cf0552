// SecurityRequirement and SecurityRequirements: the schemes, and scopes of
// each, that a document or an operation asks for.
//
// Thread-safety: plain values.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "openapi3/validation_options.h"
#include "reflect/describe.h"

namespace norq::openapi3 {

// Scheme name to scope names; written by the platform writer.
struct SecurityRequirement : reflect::Map<std::string, reflect::Slice<std::string>> {
  using reflect::Map<std::string, reflect::Slice<std::string>>::Map;
  // Sets the scheme's scopes (an empty, non-null list without scopes).
  SecurityRequirement& Authenticate(std::string scheme, std::vector<std::string> scopes = {});
  base::Error UnmarshalJSON(std::string_view data);
  // Always succeeds.
  base::Error Validate(const base::Context& ctx, const ValidationOptionList& opts = {}) const;
};
NORQ_NAMED(SecurityRequirement, "openapi3", "SecurityRequirement");

struct SecurityRequirements : reflect::Slice<SecurityRequirement> {
  using reflect::Slice<SecurityRequirement>::Slice;
  SecurityRequirements& With(SecurityRequirement r);
  // Always succeeds.
  base::Error Validate(const base::Context& ctx, const ValidationOptionList& opts = {}) const;
};
NORQ_NAMED(SecurityRequirements, "openapi3", "SecurityRequirements");

}  // namespace norq::openapi3
