#include "gateway/apidef/oas/upstream_load_balancing.h"

#include <algorithm>
#include <map>

#include "gateway/apidef/api_definition.h"
#include "gateway/apidef/oas/oas_frame.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(LoadBalancingTarget)
NORQ_RECORD_INSTANCE(LoadBalancing)

namespace {

// The classic target list repeats each URL as often as its weight says,
// so a stored weight in the billions would expand into a list that
// exhausts memory. Weights serve to share traffic between a handful of
// hosts; no real list comes near this many entries.
constexpr size_t kMaxLoadBalancingTargets = 10000;

}  // namespace

void LoadBalancing::Fill(const apidef::APIDefinition& api) {
  const auto& classic = api.Proxy.Targets;
  if (classic.empty()) return;
  Enabled = api.Proxy.EnableLoadBalancing;
  SkipUnavailableHosts = api.Proxy.CheckHostAgainstUptimeTests;

  std::map<std::string, reflect::GoInt> weights;
  for (const std::string& url : classic) ++weights[url];
  reflect::Slice<LoadBalancingTarget> out;
  out.MakeEmpty();
  for (const auto& [url, weight] : weights) out.push_back({url, weight});
  for (const LoadBalancingTarget& t : Targets) {
    if (t.Weight == 0 && !weights.contains(t.URL)) out.push_back({t.URL, 0});
  }
  std::stable_sort(
      out.begin(), out.end(),
      [](const LoadBalancingTarget& a, const LoadBalancingTarget& b) { return a.URL < b.URL; });
  Targets = std::move(out);
}

void LoadBalancing::ExtractTo(apidef::APIDefinition* api) const {
  if (Targets.empty()) {
    api->Proxy.EnableLoadBalancing = false;
    api->Proxy.CheckHostAgainstUptimeTests = false;
    api->Proxy.Targets.SetNil();
    return;
  }
  api->Proxy.EnableLoadBalancing = Enabled;
  api->Proxy.CheckHostAgainstUptimeTests = SkipUnavailableHosts;
  reflect::Slice<std::string> targets;
  targets.MakeEmpty();
  for (const LoadBalancingTarget& t : Targets) {
    for (reflect::GoInt i = 0; i < t.Weight; ++i) {
      if (targets.size() == kMaxLoadBalancingTargets) {
        log()
            .WithField("apiID", api->APIID)
            .WithField("limit", int64_t(kMaxLoadBalancingTargets))
            .Error(
                "load balancing weights expand beyond the limit of targets; the list is cut there");
        api->Proxy.Targets = std::move(targets);
        return;
      }
      targets.push_back(t.URL);
    }
  }
  api->Proxy.Targets = std::move(targets);
}

}  // namespace norq::gateway::apidef::oas
