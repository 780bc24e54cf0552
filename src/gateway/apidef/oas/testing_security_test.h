// Test support shared by the security mapping tests: documents read from
// JSON, the authentication-related part of a classic definition as JSON,
// and the parts of a document the mapping writes.
//
// Thread-safety: pure functions.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "gateway/apidef/oas/oas.h"
#include "openapi3/loader.h"

namespace norq::gateway::apidef::oas::testing {

inline OAS SecurityDocument(std::string_view text) {
  openapi3::Loader loader;
  reflect::Ptr<openapi3::T> doc;
  EXPECT_FALSE(loader.LoadFromData(text, &doc)) << text;
  return doc ? OAS(std::move(*doc)) : OAS();
}

// The classic fields the security mapping reads and writes, as one JSON
// object in the record's key order.
inline std::string ClassicAuthView(const apidef::APIDefinition& api) {
  std::string full;
  EXPECT_FALSE(encoding::json::Marshal(api, &full));
  reflect::Dynamic::Object all;
  EXPECT_FALSE(encoding::json::Unmarshal(full, &all));
  constexpr std::string_view kPrefixes[] = {"use_keyless",
                                            "use_oauth2",
                                            "external_oauth",
                                            "use_openid",
                                            "openid_options",
                                            "oauth_meta",
                                            "auth_configs",
                                            "use_basic_auth",
                                            "basic_auth",
                                            "enable_jwt",
                                            "use_standard_auth",
                                            "enable_signature_checking",
                                            "jwt_",
                                            "scopes",
                                            "notifications",
                                            "hmac_",
                                            "strip_auth_data",
                                            "base_identity",
                                            "security_requirement",
                                            "custom_plugin_auth",
                                            "idp_client",
                                            "session_lifetime"};
  reflect::Dynamic::Object view = reflect::Dynamic::Object::Empty();
  for (const auto& [key, value] : all) {
    for (std::string_view p : kPrefixes) {
      if (key.starts_with(p)) view[key] = value;
    }
  }
  std::string out;
  EXPECT_FALSE(encoding::json::Marshal(view, &out));
  return out;
}

// The document's security, its schemes and the extension's authentication
// block, as {"security":...,"schemes":...,"authentication":...}.
inline std::string SecurityParts(OAS& doc) {
  std::string security, schemes, auth;
  EXPECT_FALSE(encoding::json::Marshal(doc.Security, &security));
  if (doc.Components) {
    EXPECT_FALSE(encoding::json::Marshal(doc.Components->SecuritySchemes, &schemes));
  } else {
    schemes = "null";
  }
  EXPECT_FALSE(encoding::json::Marshal(doc.getVorlAuthentication(), &auth));
  return R"({"security":)" + security + R"(,"schemes":)" + schemes + R"(,"authentication":)" +
         auth + "}";
}

}  // namespace norq::gateway::apidef::oas::testing
