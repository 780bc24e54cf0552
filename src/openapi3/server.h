// Server, ServerVariable and Servers: where an API is served, as URL
// templates whose {name} parts are variables.
//
// Thread-safety: plain values.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "openapi3/codec_methods.h"
#include "openapi3/origin.h"
#include "openapi3/validation_options.h"
#include "reflect/describe.h"

namespace norq::openapi3 {

struct ServerVariableBis {
  openapi3::Extensions Extensions;
  reflect::Ptr<openapi3::Origin> Origin;
  reflect::Slice<std::string> Enum;
  std::string Default;
  std::string Description;
};
struct ServerVariable : ServerVariableBis {
  NORQ_OPENAPI3_CODEC_METHODS;
  NORQ_OPENAPI3_SHADOW_TYPE;
  base::Error Validate(const base::Context& ctx, const ValidationOptionList& opts = {}) const;
};
NORQ_RECORD(ServerVariable, "openapi3");

struct ServerBis {
  openapi3::Extensions Extensions;
  reflect::Ptr<openapi3::Origin> Origin;
  std::string URL;  // always written
  std::string Description;
  reflect::Map<std::string, reflect::Ptr<ServerVariable>> Variables;
};
struct Server : ServerBis {
  NORQ_OPENAPI3_CODEC_METHODS;
  NORQ_OPENAPI3_SHADOW_TYPE;
  // The URL with every variable replaced by its default, parsed as a
  // request target: its decoded path, "/" when empty.
  base::Error BasePath(std::string* out) const;
  // The variable names of the URL template in order, repeats included.
  base::Error ParameterNames(std::vector<std::string>* out) const;
  // Matches input against the URL template: the variable values and the
  // rest of the input (a path, "/" when empty). False when it does not
  // match.
  bool MatchRawURL(std::string_view input, std::vector<std::string>* params,
                   std::string* remaining) const;
  base::Error Validate(const base::Context& ctx, const ValidationOptionList& opts = {}) const;
};
NORQ_RECORD(Server, "openapi3");

// Read and written element by element, without extensions.
struct Servers : reflect::Slice<reflect::Ptr<Server>> {
  using reflect::Slice<reflect::Ptr<Server>>::Slice;
  // "/" for an empty list, else the first server's.
  base::Error BasePath(std::string* out) const;
  // The first server whose template matches url without its query, or null.
  Server* MatchURL(const std::string& url, std::vector<std::string>* params,
                   std::string* remaining) const;
  base::Error Validate(const base::Context& ctx, const ValidationOptionList& opts = {}) const;
};
NORQ_NAMED(Servers, "openapi3", "Servers");

}  // namespace norq::openapi3
