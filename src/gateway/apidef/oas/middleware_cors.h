// CORS: the API-wide cross-origin settings of the global middleware, a
// field-by-field copy of the classic CORS record.
//
// Thread-safety: plain values; Fill writes the receiver, ExtractTo only
// reads it.
#pragma once

#include <string>

#include "reflect/describe.h"

namespace norq::gateway::apidef {
struct CORSConfig;
}  // namespace norq::gateway::apidef

namespace norq::gateway::apidef::oas {

struct CORS {
  bool Enabled = false;
  reflect::GoInt MaxAge = 0;
  bool AllowCredentials = false;
  reflect::Slice<std::string> ExposedHeaders;
  reflect::Slice<std::string> AllowedHeaders;
  bool OptionsPassthrough = false;
  bool Debug = false;
  reflect::Slice<std::string> AllowedOrigins;
  reflect::Slice<std::string> AllowedMethods;

  void Fill(const apidef::CORSConfig& classic);
  void ExtractTo(apidef::CORSConfig* classic) const;
};
NORQ_RECORD(CORS, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (MaxAge, R"(bson:"maxAge,omitempty" json:"maxAge,omitempty")"),
            (AllowCredentials,
             R"(bson:"allowCredentials,omitempty" json:"allowCredentials,omitempty")"),
            (ExposedHeaders, R"(bson:"exposedHeaders,omitempty" json:"exposedHeaders,omitempty")"),
            (AllowedHeaders, R"(bson:"allowedHeaders,omitempty" json:"allowedHeaders,omitempty")"),
            (OptionsPassthrough,
             R"(bson:"optionsPassthrough,omitempty" json:"optionsPassthrough,omitempty")"),
            (Debug, R"(bson:"debug,omitempty" json:"debug,omitempty")"),
            (AllowedOrigins, R"(bson:"allowedOrigins,omitempty" json:"allowedOrigins,omitempty")"),
            (AllowedMethods, R"(bson:"allowedMethods,omitempty" json:"allowedMethods,omitempty")"));
NORQ_RECORD_EXTERN(CORS)

}  // namespace norq::gateway::apidef::oas
