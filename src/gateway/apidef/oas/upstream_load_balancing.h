// LoadBalancing: the weighted target list of the upstream section.
//
// The classic definition lists a target once per share of traffic; the
// extension lists each URL once with its weight. A target of weight 0
// stays in the extension across fills (it is parked, not deleted) but
// contributes nothing to the classic list.
//
// Thread-safety: plain values; Fill writes the receiver, ExtractTo only
// reads it.
#pragma once

#include <string>

#include "reflect/describe.h"

namespace norq::gateway::apidef {
struct APIDefinition;
}  // namespace norq::gateway::apidef

namespace norq::gateway::apidef::oas {

struct LoadBalancingTarget {
  std::string URL;
  reflect::GoInt Weight = 0;
};
NORQ_RECORD(LoadBalancingTarget, "oas", (URL, R"(bson:"url" json:"url")"),
            (Weight, R"(bson:"weight" json:"weight")"));
NORQ_RECORD_EXTERN(LoadBalancingTarget)

struct LoadBalancing {
  bool Enabled = false;
  bool SkipUnavailableHosts = false;
  reflect::Slice<LoadBalancingTarget> Targets;

  // Leaves the block as it was when the classic target list is empty.
  void Fill(const apidef::APIDefinition& api);
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(LoadBalancing, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (SkipUnavailableHosts,
             R"(bson:"skipUnavailableHosts,omitempty" json:"skipUnavailableHosts,omitempty")"),
            (Targets, R"(bson:"targets,omitempty" json:"targets,omitempty")"));
NORQ_RECORD_EXTERN(LoadBalancing)

}  // namespace norq::gateway::apidef::oas
