// Three API-wide switches of the global middleware: the request body size
// limit (GlobalRequestSizeLimit), request context variables
// (ContextVariables) and case-insensitive endpoint matching (IgnoreCase).
// The size limit and case handling live in the classic main version.
//
// Thread-safety: plain values; Fill writes the receiver, ExtractTo only
// reads it.
#pragma once

#include <cstdint>

#include "reflect/describe.h"

namespace norq::gateway::apidef {
struct APIDefinition;
}  // namespace norq::gateway::apidef

namespace norq::gateway::apidef::oas {

struct GlobalRequestSizeLimit {
  bool Enabled = false;
  int64_t Value = 0;

  void Fill(const apidef::APIDefinition& api);
  // A limit of 0 is no limit: the classic limit comes out disabled
  // whatever Enabled says. Creates the main version when it is missing.
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(GlobalRequestSizeLimit, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (Value, R"(bson:"value" json:"value")"));
NORQ_RECORD_EXTERN(GlobalRequestSizeLimit)

struct ContextVariables {
  bool Enabled = false;

  void Fill(const apidef::APIDefinition& api);
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(ContextVariables, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"));
NORQ_RECORD_EXTERN(ContextVariables)

struct IgnoreCase {
  bool Enabled = false;

  void Fill(const apidef::APIDefinition& api);
  // Creates the main version when it is missing.
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(IgnoreCase, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"));
NORQ_RECORD_EXTERN(IgnoreCase)

}  // namespace norq::gateway::apidef::oas
