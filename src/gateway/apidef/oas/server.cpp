/*
 * Copies the server settings of an API between the flat classic definition and the nested section,
 * with one Fill and ExtractTo pair per block. Server drives both directions: it handles protocol,
 * port and listen path directly, then passes the optional blocks to fillBlock and extractBlock
 * with a lambda that calls the block's own conversion. A block left empty is dropped on the way in
 * and a missing one is read as empty on the way out, so both directions must agree on what empty
 * means.
 */
#include "gateway/apidef/oas/server.h"

#include "gateway/apidef/oas/oas_frame.h"

namespace norq::gateway::apidef::oas {

// Each record that the header marks with NORQ_RECORD_EXTERN has its instance line here, so a new
// block needs both.
NORQ_RECORD_INSTANCE(ListenPath)
NORQ_RECORD_INSTANCE(ClientCertificates)
NORQ_RECORD_INSTANCE(GatewayTags)
NORQ_RECORD_INSTANCE(Domain)
NORQ_RECORD_INSTANCE(DetailedActivityLogs)
NORQ_RECORD_INSTANCE(DetailedTracing)
NORQ_RECORD_INSTANCE(IPAccessControl)
NORQ_RECORD_INSTANCE(BatchProcessing)
NORQ_RECORD_INSTANCE(Server)

void ListenPath::Fill(const apidef::APIDefinition& api) {
  Value = api.Proxy.ListenPath;
  Strip = api.Proxy.StripListenPath;
}

void ListenPath::ExtractTo(apidef::APIDefinition* api) const {
  api->Proxy.ListenPath = Value;
  api->Proxy.StripListenPath = Strip;
}

void ClientCertificates::Fill(const apidef::APIDefinition& api) {
  Enabled = api.UseMutualTLSAuth;
  Allowlist = api.ClientCertificates;
}

void ClientCertificates::ExtractTo(apidef::APIDefinition* api) const {
  api->UseMutualTLSAuth = Enabled;
  api->ClientCertificates = Allowlist;
}

void GatewayTags::Fill(const apidef::APIDefinition& api) {
  // The classic flag is negative, so a default definition gives Enabled = true and the block is
  // kept even without tags. Were it dropped, ExtractTo would read an empty block and turn
  // TagsDisabled from false into true.
  Enabled = !api.TagsDisabled;
  Tags = api.Tags;
}

void GatewayTags::ExtractTo(apidef::APIDefinition* api) const {
  api->TagsDisabled = !Enabled;
  api->Tags = Tags;
}

void Domain::Fill(const apidef::APIDefinition& api) {
  Enabled = !api.DomainDisabled;
  Name = api.Domain;
  Certificates = api.Certificates;
}

void Domain::ExtractTo(apidef::APIDefinition* api) const {
  api->DomainDisabled = !Enabled;
  api->Domain = Name;
  api->Certificates = Certificates;
}

void DetailedActivityLogs::Fill(const apidef::APIDefinition& api) {
  Enabled = api.EnableDetailedRecording;
}

void DetailedActivityLogs::ExtractTo(apidef::APIDefinition* api) const {
  api->EnableDetailedRecording = Enabled;
}

void DetailedTracing::Fill(const apidef::APIDefinition& api) { Enabled = api.DetailedTracing; }

void DetailedTracing::ExtractTo(apidef::APIDefinition* api) const {
  api->DetailedTracing = Enabled;
}

void IPAccessControl::Fill(const apidef::APIDefinition& api) {
  Enabled = !api.IPAccessControlDisabled;
  Allow = api.AllowedIPs;
  Block = api.BlacklistedIPs;
}

// EnableIpWhiteListing and EnableIpBlacklisting are not mapped and keep their values in the
// target.
void IPAccessControl::ExtractTo(apidef::APIDefinition* api) const {
  api->IPAccessControlDisabled = !Enabled;
  api->AllowedIPs = Allow;
  api->BlacklistedIPs = Block;
}

void BatchProcessing::Fill(const apidef::APIDefinition& api) {
  Enabled = api.EnableBatchRequestSupport;
}

void BatchProcessing::ExtractTo(apidef::APIDefinition* api) const {
  api->EnableBatchRequestSupport = Enabled;
}

void Server::Fill(const apidef::APIDefinition& api) {
  Protocol = api.Protocol;
  Port = api.ListenPort;
  ListenPath.Fill(api);
  // Member names hide the types of the same name inside Server, hence the oas:: in the lambdas;
  // Domain needs none because its member is called CustomDomain.
  fillBlock(ClientCertificates, [&](oas::ClientCertificates& b) { b.Fill(api); });
  fillBlock(GatewayTags, [&](oas::GatewayTags& b) { b.Fill(api); });
  fillBlock(CustomDomain, [&](Domain& b) { b.Fill(api); });
  fillBlock(DetailedActivityLogs, [&](oas::DetailedActivityLogs& b) { b.Fill(api); });
  fillBlock(DetailedTracing, [&](oas::DetailedTracing& b) { b.Fill(api); });
  // A nil list is made empty before Fill, and one that still counts as omittable afterwards goes
  // back to its default value, so no empty list stays in the section.
  if (EventHandlers.IsNil()) EventHandlers.MakeEmpty();
  EventHandlers.Fill(api);
  if (shouldOmit(EventHandlers)) EventHandlers = oas::EventHandlers();
  fillIPAccessControl(api);
  fillBatchProcessing(api);
}

// Overwrites mapped fields even where a block is absent: a target with UseMutualTLSAuth = true
// comes out false if the section has no ClientCertificates.
void Server::ExtractTo(apidef::APIDefinition* api) const {
  api->Protocol = Protocol;
  api->ListenPort = Port;
  ListenPath.ExtractTo(api);
  extractBlock(ClientCertificates, [&](const oas::ClientCertificates& b) { b.ExtractTo(api); });
  extractBlock(GatewayTags, [&](const oas::GatewayTags& b) { b.ExtractTo(api); });
  extractBlock(CustomDomain, [&](const Domain& b) { b.ExtractTo(api); });
  extractBlock(DetailedActivityLogs, [&](const oas::DetailedActivityLogs& b) { b.ExtractTo(api); });
  extractBlock(DetailedTracing, [&](const oas::DetailedTracing& b) { b.ExtractTo(api); });
  EventHandlers.ExtractTo(api);
  extractIPAccessControlTo(api);
  extractBatchProcessingTo(api);
}

void Server::fillIPAccessControl(const apidef::APIDefinition& api) {
  fillBlock(IPAccessControl, [&](oas::IPAccessControl& b) { b.Fill(api); });
}

void Server::extractIPAccessControlTo(apidef::APIDefinition* api) const {
  extractBlock(IPAccessControl, [&](const oas::IPAccessControl& b) { b.ExtractTo(api); });
}

void Server::fillBatchProcessing(const apidef::APIDefinition& api) {
  fillBlock(BatchProcessing, [&](oas::BatchProcessing& b) { b.Fill(api); });
}

void Server::extractBatchProcessingTo(apidef::APIDefinition* api) const {
  extractBlock(BatchProcessing, [&](const oas::BatchProcessing& b) { b.ExtractTo(api); });
}

}  // namespace norq::gateway::apidef::oas
