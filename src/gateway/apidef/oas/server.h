// Server: the "server" section of the gateway extension, how a gateway
// serves the API (listen path, protocol and port, client certificates,
// gateway tags, custom domain, detailed logs and tracing, event handlers,
// IP access control, batch requests), and its conversion to and from the
// classic definition.
//
// The "authentication" member (authentication.h) is filled and extracted
// by the security conversion of the document (OAS::fillSecurity and
// extractSecurityTo); the conversions of this section never touch it.
//
// Thread-safety: plain values. Fill writes the section and must not run
// while another task reads it; ExtractTo only reads it.
#pragma once

#include <string>

#include "gateway/apidef/api_definition.h"
#include "gateway/apidef/oas/authentication.h"
#include "gateway/apidef/oas/event.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef::oas {

struct ListenPath {
  std::string Value;
  bool Strip = false;

  void Fill(const apidef::APIDefinition& api);
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(ListenPath, "oas", (Value, R"(bson:"value" json:"value")"),
            (Strip, R"(bson:"strip,omitempty" json:"strip,omitempty")"));
NORQ_RECORD_EXTERN(ListenPath)

struct ClientCertificates {
  bool Enabled = false;
  reflect::Slice<std::string> Allowlist;

  void Fill(const apidef::APIDefinition& api);
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(ClientCertificates, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (Allowlist, R"(bson:"allowlist" json:"allowlist")"));
NORQ_RECORD_EXTERN(ClientCertificates)

struct GatewayTags {
  bool Enabled = false;
  reflect::Slice<std::string> Tags;

  void Fill(const apidef::APIDefinition& api);
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(GatewayTags, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (Tags, R"(bson:"tags" json:"tags")"));
NORQ_RECORD_EXTERN(GatewayTags)

struct Domain {
  bool Enabled = false;
  std::string Name;
  reflect::Slice<std::string> Certificates;

  void Fill(const apidef::APIDefinition& api);
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(Domain, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (Name, R"(bson:"name" json:"name")"),
            (Certificates, R"(bson:"certificates,omitempty" json:"certificates,omitempty")"));
NORQ_RECORD_EXTERN(Domain)

struct DetailedActivityLogs {
  bool Enabled = false;

  void Fill(const apidef::APIDefinition& api);
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(DetailedActivityLogs, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"));
NORQ_RECORD_EXTERN(DetailedActivityLogs)

struct DetailedTracing {
  bool Enabled = false;

  void Fill(const apidef::APIDefinition& api);
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(DetailedTracing, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"));
NORQ_RECORD_EXTERN(DetailedTracing)

struct IPAccessControl {
  bool Enabled = false;
  reflect::Slice<std::string> Allow;
  reflect::Slice<std::string> Block;

  void Fill(const apidef::APIDefinition& api);
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(IPAccessControl, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (Allow, R"(bson:"allow,omitempty" json:"allow,omitempty")"),
            (Block, R"(bson:"block,omitempty" json:"block,omitempty")"));
NORQ_RECORD_EXTERN(IPAccessControl)

struct BatchProcessing {
  bool Enabled = false;

  void Fill(const apidef::APIDefinition& api);
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(BatchProcessing, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"));
NORQ_RECORD_EXTERN(BatchProcessing)

struct Server {
  oas::ListenPath ListenPath;
  reflect::Ptr<oas::Authentication> Authentication;
  reflect::Ptr<oas::ClientCertificates> ClientCertificates;
  reflect::Ptr<oas::GatewayTags> GatewayTags;
  reflect::Ptr<Domain> CustomDomain;
  reflect::Ptr<oas::DetailedActivityLogs> DetailedActivityLogs;
  reflect::Ptr<oas::DetailedTracing> DetailedTracing;
  oas::EventHandlers EventHandlers;
  reflect::Ptr<oas::IPAccessControl> IPAccessControl;
  reflect::Ptr<oas::BatchProcessing> BatchProcessing;
  std::string Protocol;
  reflect::GoInt Port = 0;

  // Every member but authentication, optional blocks dropped when empty.
  void Fill(const apidef::APIDefinition& api);
  // The classic fields of every member but authentication; an absent
  // block is read as an empty one.
  void ExtractTo(apidef::APIDefinition* api) const;

  void fillIPAccessControl(const apidef::APIDefinition& api);
  void extractIPAccessControlTo(apidef::APIDefinition* api) const;
  void fillBatchProcessing(const apidef::APIDefinition& api);
  void extractBatchProcessingTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(
    Server, "oas", (ListenPath, R"(bson:"listenPath" json:"listenPath")"),
    (Authentication, R"(bson:"authentication,omitempty" json:"authentication,omitempty")"),
    (ClientCertificates,
     R"(bson:"clientCertificates,omitempty" json:"clientCertificates,omitempty")"),
    (GatewayTags, R"(bson:"gatewayTags,omitempty" json:"gatewayTags,omitempty")"),
    (CustomDomain, R"(bson:"customDomain,omitempty" json:"customDomain,omitempty")"),
    (DetailedActivityLogs,
     R"(bson:"detailedActivityLogs,omitempty" json:"detailedActivityLogs,omitempty")"),
    (DetailedTracing, R"(bson:"detailedTracing,omitempty" json:"detailedTracing,omitempty")"),
    (EventHandlers, R"(bson:"eventHandlers,omitempty" json:"eventHandlers,omitempty")"),
    (IPAccessControl, R"(bson:"ipAccessControl,omitempty" json:"ipAccessControl,omitempty")"),
    (BatchProcessing, R"(bson:"batchProcessing,omitempty" json:"batchProcessing,omitempty")"),
    (Protocol, R"(bson:"protocol,omitempty" json:"protocol,omitempty")"),
    (Port, R"(bson:"port,omitempty" json:"port,omitempty")"));
NORQ_RECORD_EXTERN(Server)

}  // namespace norq::gateway::apidef::oas
