// Upstream: the "upstream" section of the gateway extension, where and how
// a gateway forwards the API's requests (target URL, discovery, uptime
// tests, TLS and pinning, rate limit, upstream authentication, load
// balancing, Host header and trailing slash, outbound proxy, timeout).
//
// Fill reads a classic definition into the section, block by block: a
// block that the classic settings leave empty disappears. ExtractTo writes
// the classic fields back and reads an absent block as an empty one, so a
// feature without a block comes out switched off.
//
// Thread-safety: plain values; Fill writes the section and must not run
// while another thread reads it; ExtractTo only reads it.
#pragma once

#include <string>

#include "gateway/apidef/oas/upstream_auth.h"
#include "gateway/apidef/oas/upstream_load_balancing.h"
#include "gateway/apidef/oas/upstream_rate_limit.h"
#include "gateway/apidef/oas/upstream_service_discovery.h"
#include "gateway/apidef/oas/upstream_tls.h"
#include "gateway/apidef/oas/upstream_uptime_tests.h"
#include "gateway/apidef/readable_duration.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef {
struct APIDefinition;
}  // namespace norq::gateway::apidef

namespace norq::gateway::apidef::oas {

struct PreserveHostHeader {
  bool Enabled = false;

  void Fill(const apidef::APIDefinition& api);
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(PreserveHostHeader, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"));
NORQ_RECORD_EXTERN(PreserveHostHeader)

struct PreserveTrailingSlash {
  bool Enabled = false;

  void Fill(const apidef::APIDefinition& api);
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(PreserveTrailingSlash, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"));
NORQ_RECORD_EXTERN(PreserveTrailingSlash)

// The outbound proxy. Enabled has no classic counterpart: Fill leaves it
// as it is and ExtractTo ignores it.
struct Proxy {
  bool Enabled = false;
  std::string URL;

  void Fill(const apidef::APIDefinition& api);
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(Proxy, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (URL, R"(bson:"url" json:"url")"));
NORQ_RECORD_EXTERN(Proxy)

// The API-wide upstream timeout, kept in the classic main version.
struct GlobalEnforceTimeout {
  bool Enabled = false;
  ReadableDuration Duration;

  void Fill(const apidef::APIDefinition& api);
  // Creates the main version when it is missing.
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(GlobalEnforceTimeout, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (Duration, R"(bson:"duration,omitempty" json:"duration,omitempty")"));
NORQ_RECORD_EXTERN(GlobalEnforceTimeout)

struct Upstream {
  std::string URL;
  reflect::Ptr<oas::ServiceDiscovery> ServiceDiscovery;
  reflect::Ptr<oas::UptimeTests> UptimeTests;
  reflect::Ptr<oas::MutualTLS> MutualTLS;
  reflect::Ptr<oas::CertificatePinning> CertificatePinning;
  reflect::Ptr<oas::RateLimit> RateLimit;
  reflect::Ptr<UpstreamAuth> Authentication;
  reflect::Ptr<oas::LoadBalancing> LoadBalancing;
  reflect::Ptr<oas::PreserveHostHeader> PreserveHostHeader;
  reflect::Ptr<oas::PreserveTrailingSlash> PreserveTrailingSlash;
  reflect::Ptr<oas::TLSTransport> TLSTransport;
  reflect::Ptr<oas::Proxy> Proxy;
  reflect::Ptr<GlobalEnforceTimeout> EnforceTimeout;

  void Fill(const apidef::APIDefinition& api);
  void ExtractTo(apidef::APIDefinition* api) const;

  void fillLoadBalancing(const apidef::APIDefinition& api);
  void loadBalancingExtractTo(apidef::APIDefinition* api) const;
  void preserveHostHeaderExtractTo(apidef::APIDefinition* api) const;
  void preserveTrailingSlashExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(Upstream, "oas", (URL, R"(bson:"url" json:"url")"),
            (ServiceDiscovery,
             R"(bson:"serviceDiscovery,omitempty" json:"serviceDiscovery,omitempty")"),
            (UptimeTests, R"(bson:"uptimeTests,omitempty" json:"uptimeTests,omitempty")"),
            (MutualTLS, R"(bson:"mutualTLS,omitempty" json:"mutualTLS,omitempty")"),
            (CertificatePinning,
             R"(bson:"certificatePinning,omitempty" json:"certificatePinning,omitempty")"),
            (RateLimit, R"(bson:"rateLimit,omitempty" json:"rateLimit,omitempty")"),
            (Authentication, R"(bson:"authentication,omitempty" json:"authentication,omitempty")"),
            (LoadBalancing, R"(bson:"loadBalancing,omitempty" json:"loadBalancing,omitempty")"),
            (PreserveHostHeader,
             R"(bson:"preserveHostHeader,omitempty" json:"preserveHostHeader,omitempty")"),
            (PreserveTrailingSlash,
             R"(bson:"preserveTrailingSlash,omitempty" json:"preserveTrailingSlash,omitempty")"),
            (TLSTransport, R"(bson:"tlsTransport,omitempty" json:"tlsTransport,omitempty")"),
            (Proxy, R"(bson:"proxy,omitempty" json:"proxy,omitempty")"),
            (EnforceTimeout, R"(bson:"enforceTimeout,omitempty" json:"enforceTimeout,omitempty")"));
NORQ_RECORD_EXTERN(Upstream)

}  // namespace norq::gateway::apidef::oas
