// Internal: the per-operation "internal" flag of the gateway extension (an
// operation reachable only from inside the gateway) and its classic
// counterpart, one InternalMeta entry of a version's ExtendedPaths.
//
// Thread-safety: plain values.
#pragma once

#include "gateway/apidef/endpoints.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef::oas {

struct Internal {
  bool Enabled = false;

  // Enabled = not Disabled; the entry's path and method are not read.
  void Fill(const apidef::InternalMeta& meta);
  // Disabled = not Enabled; the entry's path and method are not written.
  void ExtractTo(apidef::InternalMeta* meta) const;
};
NORQ_RECORD(Internal, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"));
NORQ_RECORD_EXTERN(Internal)

}  // namespace norq::gateway::apidef::oas
