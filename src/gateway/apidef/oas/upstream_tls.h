// The TLS blocks of the upstream section: transport settings towards the
// upstream (TLSTransport), client certificates by domain (MutualTLS) and
// pinned public keys by domain (CertificatePinning).
//
// TLS versions are numbers in the classic definition (0x0301 to 0x0304)
// and texts here ("1.0" to "1.3"); anything outside that table converts to
// nothing rather than to a guess.
//
// Thread-safety: plain values; Fill writes the receiver, ExtractTo only
// reads it.
#pragma once

#include <string>
#include <string_view>

#include "reflect/describe.h"

namespace norq::gateway::apidef {
struct APIDefinition;
}  // namespace norq::gateway::apidef

namespace norq::gateway::apidef::oas {

struct TLSTransport {
  bool InsecureSkipVerify = false;
  reflect::Slice<std::string> Ciphers;
  std::string MinVersion;
  std::string MaxVersion;
  bool ForceCommonNameCheck = false;

  void Fill(const apidef::APIDefinition& api);
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(TLSTransport, "oas",
            (InsecureSkipVerify,
             R"(bson:"insecureSkipVerify,omitempty" json:"insecureSkipVerify,omitempty")"),
            (Ciphers, R"(bson:"ciphers,omitempty" json:"ciphers,omitempty")"),
            (MinVersion, R"(bson:"minVersion,omitempty" json:"minVersion,omitempty")"),
            (MaxVersion, R"(bson:"maxVersion,omitempty" json:"maxVersion,omitempty")"),
            (ForceCommonNameCheck,
             R"(bson:"forceCommonNameCheck,omitempty" json:"forceCommonNameCheck,omitempty")"));
NORQ_RECORD_EXTERN(TLSTransport)

struct DomainToCertificate {
  std::string Domain;
  std::string Certificate;
};
NORQ_RECORD(DomainToCertificate, "oas", (Domain, R"(bson:"domain" json:"domain")"),
            (Certificate, R"(bson:"certificate" json:"certificate")"));
NORQ_RECORD_EXTERN(DomainToCertificate)

struct MutualTLS {
  bool Enabled = false;
  reflect::Slice<DomainToCertificate> DomainToCertificates;

  void Fill(const apidef::APIDefinition& api);
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(MutualTLS, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (DomainToCertificates,
             R"(bson:"domainToCertificateMapping" json:"domainToCertificateMapping")"));
NORQ_RECORD_EXTERN(MutualTLS)

struct PinnedPublicKey {
  std::string Domain;
  reflect::Slice<std::string> PublicKeys;
};
NORQ_RECORD(PinnedPublicKey, "oas", (Domain, R"(bson:"domain" json:"domain")"),
            (PublicKeys, R"(bson:"publicKeys" json:"publicKeys")"));
NORQ_RECORD_EXTERN(PinnedPublicKey)

struct PinnedPublicKeys : reflect::Slice<PinnedPublicKey> {
  using reflect::Slice<PinnedPublicKey>::Slice;

  // Fills a list that already has one slot per map entry, the domains in
  // ascending byte order.
  void Fill(const reflect::Map<std::string, std::string>& publicKeys);
  // Adds one entry per element; a later element replaces an earlier one
  // of the same domain.
  void ExtractTo(reflect::Map<std::string, std::string>* publicKeys) const;
};
NORQ_NAMED(PinnedPublicKeys, "oas", "PinnedPublicKeys");

struct CertificatePinning {
  bool Enabled = false;
  PinnedPublicKeys DomainToPublicKeysMapping;

  void Fill(const apidef::APIDefinition& api);
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(CertificatePinning, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (DomainToPublicKeysMapping,
             R"(bson:"domainToPublicKeysMapping" json:"domainToPublicKeysMapping")"));
NORQ_RECORD_EXTERN(CertificatePinning)

// The key text split at every ",", each piece trimmed of white space,
// empty pieces dropped.
reflect::Slice<std::string> splitPublicKeys(std::string_view keys);

}  // namespace norq::gateway::apidef::oas
