/*
 * Moves the upstream settings between a classic API definition and the Upstream section, with Fill
 * reading the definition and ExtractTo writing it. Upstream handles its URL itself and hands each
 * optional block to that block's own Fill or ExtractTo, mostly through fillBlock and extractBlock.
 * The enforced timeout is kept in the definition's main version, while the host header, trailing
 * slash and proxy settings sit under api.Proxy.
 */
#include "gateway/apidef/oas/upstream.h"

#include "gateway/apidef/oas/main_version.h"
#include "gateway/apidef/oas/oas_frame.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(PreserveHostHeader)
NORQ_RECORD_INSTANCE(PreserveTrailingSlash)
NORQ_RECORD_INSTANCE(Proxy)
NORQ_RECORD_INSTANCE(GlobalEnforceTimeout)
NORQ_RECORD_INSTANCE(Upstream)

void PreserveHostHeader::Fill(const apidef::APIDefinition& api) {
  Enabled = api.Proxy.PreserveHostHeader;
}

void PreserveHostHeader::ExtractTo(apidef::APIDefinition* api) const {
  api->Proxy.PreserveHostHeader = Enabled;
}

// The classic flag says not to strip the slash, which is the same sense as preserving it, so the
// value is copied without negation.
void PreserveTrailingSlash::Fill(const apidef::APIDefinition& api) {
  Enabled = api.Proxy.DisableStripSlash;
}

void PreserveTrailingSlash::ExtractTo(apidef::APIDefinition* api) const {
  api->Proxy.DisableStripSlash = Enabled;
}

// Only the URL is carried over, in both directions. Any other member of the block keeps the value
// it had.
void Proxy::Fill(const apidef::APIDefinition& api) { URL = api.Proxy.Transport.ProxyURL; }

void Proxy::ExtractTo(apidef::APIDefinition* api) const { api->Proxy.Transport.ProxyURL = URL; }

void GlobalEnforceTimeout::Fill(const apidef::APIDefinition& api) {
  // The definition is const here, so a missing main version cannot be created. A
  // default-constructed VersionInfo stands in for it, and both members are then read from one
  // place without a null check at each.
  const apidef::VersionInfo* main = mainVersion(api);
  const apidef::VersionInfo zero;
  const apidef::VersionInfo& v = main ? *main : zero;
  Enabled = !v.GlobalEnforceTimeoutDisabled;
  Duration = v.GlobalEnforceTimeout;
}

void GlobalEnforceTimeout::ExtractTo(apidef::APIDefinition* api) const {
  // Unlike Fill, this direction needs somewhere to write, so it asks for a main version to be
  // ensured before setting the two values. The flag is negated again to match Fill.
  apidef::VersionInfo& v = ensureMainVersion(api);
  v.GlobalEnforceTimeoutDisabled = !Enabled;
  v.GlobalEnforceTimeout = Duration;
}

void Upstream::Fill(const apidef::APIDefinition& api) {
  URL = api.Proxy.TargetURL;
  // Inside this class the member ServiceDiscovery hides the type of the same name, hence the oas::
  // prefix on the lambda parameters. UpstreamAuth and GlobalEnforceTimeout need none, because
  // their members are named differently.
  fillBlock(ServiceDiscovery,
            [&](oas::ServiceDiscovery& sd) { sd.Fill(api.Proxy.ServiceDiscovery); });
  fillBlock(UptimeTests, [&](oas::UptimeTests& u) { u.Fill(api.UptimeTests); });
  fillBlock(MutualTLS, [&](oas::MutualTLS& m) { m.Fill(api); });
  fillBlock(CertificatePinning, [&](oas::CertificatePinning& c) { c.Fill(api); });
  fillBlock(RateLimit, [&](oas::RateLimit& r) { r.Fill(api); });
  fillBlock(Authentication, [&](UpstreamAuth& a) { a.Fill(api); });
  fillBlock(TLSTransport, [&](oas::TLSTransport& t) { t.Fill(api); });
  fillBlock(Proxy, [&](oas::Proxy& p) { p.Fill(api); });
  fillBlock(EnforceTimeout, [&](GlobalEnforceTimeout& t) { t.Fill(api); });
  fillLoadBalancing(api);
  // A switch that is off is no block at all, so a definition that never
  // touched these settings does not gain them.
  if (!PreserveHostHeader) PreserveHostHeader.Allocate();
  // Fill writes through the pointer, so the block must exist first. With the classic flag false,
  // the block is allocated if null, filled with Enabled false, and then reset to null; with true
  // it stays.
  PreserveHostHeader->Fill(api);
  if (!PreserveHostHeader->Enabled) PreserveHostHeader.reset();
  if (!PreserveTrailingSlash) PreserveTrailingSlash.Allocate();
  PreserveTrailingSlash->Fill(api);
  if (!PreserveTrailingSlash->Enabled) PreserveTrailingSlash.reset();
}

void Upstream::ExtractTo(apidef::APIDefinition* api) const {
  // Written without a condition, so an empty URL replaces whatever target the definition had.
  api->Proxy.TargetURL = URL;
  extractBlock(ServiceDiscovery, [&](const oas::ServiceDiscovery& sd) {
    sd.ExtractTo(&api->Proxy.ServiceDiscovery);
  });
  extractBlock(UptimeTests, [&](const oas::UptimeTests& u) { u.ExtractTo(&api->UptimeTests); });
  extractBlock(MutualTLS, [&](const oas::MutualTLS& m) { m.ExtractTo(api); });
  extractBlock(CertificatePinning, [&](const oas::CertificatePinning& c) { c.ExtractTo(api); });
  extractBlock(RateLimit, [&](const oas::RateLimit& r) { r.ExtractTo(api); });
  extractBlock(Authentication, [&](const UpstreamAuth& a) { a.ExtractTo(api); });
  loadBalancingExtractTo(api);
  extractBlock(TLSTransport, [&](const oas::TLSTransport& t) { t.ExtractTo(api); });
  extractBlock(Proxy, [&](const oas::Proxy& p) { p.ExtractTo(api); });
  extractBlock(EnforceTimeout, [&](const GlobalEnforceTimeout& t) { t.ExtractTo(api); });
  preserveHostHeaderExtractTo(api);
  preserveTrailingSlashExtractTo(api);
}

void Upstream::fillLoadBalancing(const apidef::APIDefinition& api) {
  fillBlock(LoadBalancing, [&](oas::LoadBalancing& lb) { lb.Fill(api); });
}

void Upstream::loadBalancingExtractTo(apidef::APIDefinition* api) const {
  extractBlock(LoadBalancing, [&](const oas::LoadBalancing& lb) { lb.ExtractTo(api); });
}

// Fill drops the block when the switch is off, so after a Fill this pointer is either null or
// holds Enabled true. A block set by hand may still carry false, which then gets written as false.
void Upstream::preserveHostHeaderExtractTo(apidef::APIDefinition* api) const {
  extractBlock(PreserveHostHeader, [&](const oas::PreserveHostHeader& p) { p.ExtractTo(api); });
}

void Upstream::preserveTrailingSlashExtractTo(apidef::APIDefinition* api) const {
  extractBlock(PreserveTrailingSlash,
               [&](const oas::PreserveTrailingSlash& p) { p.ExtractTo(api); });
}

}  // namespace norq::gateway::apidef::oas
