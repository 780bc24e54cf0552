// AuthSource: one place a credential is read from (a header, cookie or
// query parameter name) and whether that place is used.
//
// Thread-safety: a plain value.
#pragma once

#include <string>

#include "reflect/describe.h"

namespace norq::gateway::apidef {
struct AuthSource;
}  // namespace norq::gateway::apidef

namespace norq::gateway::apidef::oas {

struct AuthSource {
  bool Enabled = false;
  std::string Name;

  void Fill(const apidef::AuthSource& classic);
  void ExtractTo(apidef::AuthSource* classic) const;
};
NORQ_RECORD(AuthSource, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (Name, R"(bson:"name,omitempty" json:"name,omitempty")"));
NORQ_RECORD_EXTERN(AuthSource)

}  // namespace norq::gateway::apidef::oas
