// OAuth2ScopeCheck and OAuth2Exchange: the two OAuth2 blocks that an
// operation (and an MCP primitive, which embeds the operation's settings)
// may carry under "scopeCheck" and "exchange". OAuth2ScopeCheck is also
// the scope-check sub-block of a vendor OAuth2 scheme (oauth2.h).
//
// Neither block has a counterpart in the classic definition: both live in
// the extension only, and the conversions pass them through unchanged.
//
// Thread-safety: plain values.
#pragma once

#include <string>

#include "reflect/describe.h"

namespace norq::gateway::apidef::oas {

struct OAuth2ScopeCheck {
  bool Enabled = false;
  reflect::Slice<std::string> ClaimNames;
  std::string Separator;
  // "operation", "global" or "union": which requirements give the scopes.
  std::string ScopeSource;
};
NORQ_RECORD(OAuth2ScopeCheck, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (ClaimNames, R"(bson:"claimNames,omitempty" json:"claimNames,omitempty")"),
            (Separator, R"(bson:"separator,omitempty" json:"separator,omitempty")"),
            (ScopeSource, R"(bson:"scopeSource,omitempty" json:"scopeSource,omitempty")"));
NORQ_RECORD_EXTERN(OAuth2ScopeCheck)

// An exchange asked for by one operation or primitive; an absent Enabled
// means no exchange.
struct OAuth2Exchange {
  reflect::Ptr<bool> Enabled;
  std::string Audience;
  // Empty: the scopes come from the security requirements.
  reflect::Slice<std::string> Scopes;

  // Present with Enabled present and true; callable on a null block.
  static bool IsActive(const OAuth2Exchange* e);
  // Active and without scopes of its own.
  static bool InfersScopesFromSecurity(const OAuth2Exchange* e);
};
NORQ_RECORD(OAuth2Exchange, "oas",
            (Enabled, R"(bson:"enabled,omitempty" json:"enabled,omitempty")"),
            (Audience, R"(bson:"audience,omitempty" json:"audience,omitempty")"),
            (Scopes, R"(bson:"scopes,omitempty" json:"scopes,omitempty")"));
NORQ_RECORD_EXTERN(OAuth2Exchange)

}  // namespace norq::gateway::apidef::oas
