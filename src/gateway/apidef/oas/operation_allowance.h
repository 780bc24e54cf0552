// Allowance: an operation's entry in the allow list, the block list or the
// list of endpoints without authentication.
//
// Thread-safety: a plain value.
#pragma once

#include "reflect/describe.h"

namespace norq::gateway::apidef {
struct EndPointMeta;
}  // namespace norq::gateway::apidef

namespace norq::gateway::apidef::oas {

// Which classic list an allowance converts: the allow list, the block list
// or the list of endpoints without authentication.
enum AllowanceType { allow = 0, block = 1, ignoreAuthentication = 2 };

struct Allowance {
  bool Enabled = false;
  bool IgnoreCase = false;

  // The entry's path, method and method actions are not read.
  void Fill(const apidef::EndPointMeta& meta);
  // Path, method and method actions are left as the caller set them.
  void ExtractTo(apidef::EndPointMeta* meta) const;
  // Sets Enabled and nothing else.
  void Import(bool enabled);
};
NORQ_RECORD(Allowance, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (IgnoreCase, R"(bson:"ignoreCase,omitempty" json:"ignoreCase,omitempty")"));
NORQ_RECORD_EXTERN(Allowance)

}  // namespace norq::gateway::apidef::oas
