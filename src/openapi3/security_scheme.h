// SecurityScheme, OAuthFlows and OAuthFlow: how an API authenticates, and
// SecuritySchemes, the components' map of them.
//
// Thread-safety: plain values.
#pragma once

#include <string>

#include "openapi3/codec_methods.h"
#include "openapi3/origin.h"
#include "openapi3/string_map.h"
#include "openapi3/validation_options.h"
#include "reflect/describe.h"

namespace norq::openapi3 {

struct OAuthFlowBis {
  openapi3::Extensions Extensions;
  reflect::Ptr<openapi3::Origin> Origin;
  std::string AuthorizationURL;
  std::string TokenURL;
  std::string RefreshURL;
  StringMap Scopes;  // always written; null when nil
};
// The four flow kinds, in the order OAuthFlows validates them.
enum class OAuthFlowKind { kImplicit, kPassword, kClientCredentials, kAuthorizationCode };

struct OAuthFlow : OAuthFlowBis {
  NORQ_OPENAPI3_CODEC_METHODS;
  NORQ_OPENAPI3_SHADOW_TYPE;
  // The checks that hold for every kind.
  base::Error Validate(const base::Context& ctx, const ValidationOptionList& opts = {}) const;
  // The URL rules of one kind, then Validate.
  base::Error validate(const base::Context& ctx, OAuthFlowKind kind,
                       const ValidationOptionList& opts = {}) const;
};
NORQ_RECORD(OAuthFlow, "openapi3");

struct OAuthFlowsBis {
  openapi3::Extensions Extensions;
  reflect::Ptr<openapi3::Origin> Origin;
  reflect::Ptr<OAuthFlow> Implicit;
  reflect::Ptr<OAuthFlow> Password;
  reflect::Ptr<OAuthFlow> ClientCredentials;
  reflect::Ptr<OAuthFlow> AuthorizationCode;
};
struct OAuthFlows : OAuthFlowsBis {
  NORQ_OPENAPI3_CODEC_METHODS;
  NORQ_OPENAPI3_SHADOW_TYPE;
  base::Error Validate(const base::Context& ctx, const ValidationOptionList& opts = {}) const;
};
NORQ_RECORD(OAuthFlows, "openapi3");

struct SecuritySchemeBis {
  openapi3::Extensions Extensions;
  reflect::Ptr<openapi3::Origin> Origin;
  std::string Type;
  std::string Description;
  std::string Name;
  std::string In;
  std::string Scheme;
  std::string BearerFormat;
  reflect::Ptr<OAuthFlows> Flows;
  std::string OpenIdConnectUrl;
};
struct SecurityScheme : SecuritySchemeBis {
  NORQ_OPENAPI3_CODEC_METHODS;
  NORQ_OPENAPI3_SHADOW_TYPE;
  base::Error Validate(const base::Context& ctx, const ValidationOptionList& opts = {}) const;
  SecurityScheme& WithType(std::string v);
  SecurityScheme& WithDescription(std::string v);
  SecurityScheme& WithName(std::string v);
  SecurityScheme& WithIn(std::string v);
  SecurityScheme& WithScheme(std::string v);
  SecurityScheme& WithBearerFormat(std::string v);
};
NORQ_RECORD(SecurityScheme, "openapi3");

}  // namespace norq::openapi3
