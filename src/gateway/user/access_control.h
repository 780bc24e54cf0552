// Name-based access rules of an access right: AccessControlRules (allowed
// and blocked names) and MCPAccessRights, the rules for an MCP API's tools,
// resources and prompts.
//
// Thread-safety: plain values; the operations only read.
#pragma once

#include <string>

#include "reflect/describe.h"

namespace norq::gateway::user {

struct AccessControlRules {
  reflect::Slice<std::string> Allowed;
  reflect::Slice<std::string> Blocked;

  // Neither list holds a name (absent or empty).
  bool IsZero() const { return Allowed.empty() && Blocked.empty(); }
  bool IsEmpty() const { return IsZero(); }
};
NORQ_RECORD(AccessControlRules, "user", (Allowed, R"(json:"allowed,omitempty" msg:"allowed")"),
            (Blocked, R"(json:"blocked,omitempty" msg:"blocked")"));
NORQ_RECORD_EXTERN(AccessControlRules)

struct MCPAccessRights {
  AccessControlRules Tools;
  AccessControlRules Resources;
  AccessControlRules Prompts;

  // None of the three rules holds a name.
  bool IsZero() const { return Tools.IsZero() && Resources.IsZero() && Prompts.IsZero(); }
  bool IsEmpty() const { return IsZero(); }
};
NORQ_RECORD(MCPAccessRights, "user", (Tools, R"(json:"tools,omitzero" msg:"tools")"),
            (Resources, R"(json:"resources,omitzero" msg:"resources")"),
            (Prompts, R"(json:"prompts,omitzero" msg:"prompts")"));
NORQ_RECORD_EXTERN(MCPAccessRights)

}  // namespace norq::gateway::user
