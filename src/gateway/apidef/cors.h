// Cross-origin resource sharing settings of a definition (key "CORS", in
// upper case in both forms).
//
// Thread-safety: a plain value, written before it is shared.
#pragma once

#include <cstdint>
#include <string>

#include "reflect/describe.h"

namespace norq::gateway::apidef {

struct CORSConfig {
  bool Enable = false;
  reflect::Slice<std::string> AllowedOrigins;
  reflect::Slice<std::string> AllowedMethods;
  reflect::Slice<std::string> AllowedHeaders;
  reflect::Slice<std::string> ExposedHeaders;
  bool AllowCredentials = false;
  reflect::GoInt MaxAge = 0;
  bool OptionsPassthrough = false;
  bool Debug = false;
};
NORQ_RECORD(CORSConfig, "apidef", (Enable, R"(bson:"enable" json:"enable")"),
            (AllowedOrigins, R"(bson:"allowed_origins" json:"allowed_origins")"),
            (AllowedMethods, R"(bson:"allowed_methods" json:"allowed_methods")"),
            (AllowedHeaders, R"(bson:"allowed_headers" json:"allowed_headers")"),
            (ExposedHeaders, R"(bson:"exposed_headers" json:"exposed_headers")"),
            (AllowCredentials, R"(bson:"allow_credentials" json:"allow_credentials")"),
            (MaxAge, R"(bson:"max_age" json:"max_age")"),
            (OptionsPassthrough, R"(bson:"options_passthrough" json:"options_passthrough")"),
            (Debug, R"(bson:"debug" json:"debug")"));
NORQ_RECORD_EXTERN(CORSConfig)

}  // namespace norq::gateway::apidef
