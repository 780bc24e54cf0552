/*
 * Converts the upstream TLS settings between the classic API definition and the OAS structs, in
 * both directions. The on/off flags for client certificates and pinning are stored inverted, as
 * Disabled, on the classic side. Pinned keys are one comma-separated string per domain there and a
 * list here, so splitPublicKeys takes them apart on the way in and PinnedPublicKeys::ExtractTo
 * joins them on the way out.
 */
#include "gateway/apidef/oas/upstream_tls.h"

#include <cstdint>

#include "base/strings.h"
#include "gateway/apidef/api_definition.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(TLSTransport)
NORQ_RECORD_INSTANCE(DomainToCertificate)
NORQ_RECORD_INSTANCE(MutualTLS)
NORQ_RECORD_INSTANCE(PinnedPublicKey)
NORQ_RECORD_INSTANCE(CertificatePinning)

namespace {

struct TLSVersion {
  uint16_t number;
  std::string_view text;
};
constexpr TLSVersion kTLSVersions[] = {
    {0x0301, "1.0"}, {0x0302, "1.1"}, {0x0303, "1.2"}, {0x0304, "1.3"}};

std::string versionText(uint16_t number) {
  for (const TLSVersion& v : kTLSVersions) {
    if (v.number == number) return std::string(v.text);
  }
  // Unlisted numbers do not survive a round trip: 0x0300 becomes an empty text here, and
  // versionNumber turns that into 0.
  return {};
}

uint16_t versionNumber(std::string_view text) {
  for (const TLSVersion& v : kTLSVersions) {
    // The match is exact: "1.2" gives 0x0303, but "TLS1.2" falls through to 0.
    if (v.text == text) return v.number;
  }
  return 0;
}

}  // namespace

void TLSTransport::Fill(const apidef::APIDefinition& api) {
  const auto& t = api.Proxy.Transport;
  InsecureSkipVerify = t.SSLInsecureSkipVerify;
  Ciphers = t.SSLCipherSuites;
  MinVersion = versionText(t.SSLMinVersion);
  MaxVersion = versionText(t.SSLMaxVersion);
  ForceCommonNameCheck = t.SSLForceCommonNameCheck;
}

void TLSTransport::ExtractTo(apidef::APIDefinition* api) const {
  auto& t = api->Proxy.Transport;
  t.SSLInsecureSkipVerify = InsecureSkipVerify;
  t.SSLCipherSuites = Ciphers;
  t.SSLMinVersion = versionNumber(MinVersion);
  t.SSLMaxVersion = versionNumber(MaxVersion);
  t.SSLForceCommonNameCheck = ForceCommonNameCheck;
}

void MutualTLS::Fill(const apidef::APIDefinition& api) {
  Enabled = !api.UpstreamCertificatesDisabled;
  DomainToCertificates = reflect::Slice<DomainToCertificate>::Empty();
  for (const auto& [domain, cert] : api.UpstreamCertificates) {
    DomainToCertificates.push_back({domain, cert});
  }
}

void MutualTLS::ExtractTo(apidef::APIDefinition* api) const {
  api->UpstreamCertificatesDisabled = !Enabled;
  // Starting from nil drops certificates of domains no longer in the list; when a domain is
  // repeated, the last element wins.
  api->UpstreamCertificates.SetNil();
  for (const DomainToCertificate& d : DomainToCertificates) {
    api->UpstreamCertificates[d.Domain] = d.Certificate;
  }
}

void PinnedPublicKeys::Fill(const reflect::Map<std::string, std::string>& publicKeys) {
  size_t i = 0;
  // The map iterates its domains in ascending byte order.
  for (const auto& [domain, keys] : publicKeys) {
    // Slots are overwritten, never added, so two slots and three map entries keep just the first
    // two domains.
    if (i >= size()) break;
    (*this)[i++] = PinnedPublicKey{domain, splitPublicKeys(keys)};
  }
}

void PinnedPublicKeys::ExtractTo(reflect::Map<std::string, std::string>* publicKeys) const {
  for (const PinnedPublicKey& p : *this) {
    std::string joined;
    for (size_t i = 0; i < p.PublicKeys.size(); ++i) {
      if (i > 0) joined += ',';
      joined += p.PublicKeys[i];
    }
    (*publicKeys)[p.Domain] = std::move(joined);
  }
}

void CertificatePinning::Fill(const apidef::APIDefinition& api) {
  Enabled = !api.CertificatePinningDisabled;
  PinnedPublicKeys keys;
  // Fill stores into existing slots, so without this resize it would stop at the first domain and
  // the mapping would come out nil.
  keys.resize(api.PinnedPublicKeys.size());
  keys.Fill(api.PinnedPublicKeys);
  if (keys.empty()) keys.SetNil();
  DomainToPublicKeysMapping = std::move(keys);
}

void CertificatePinning::ExtractTo(apidef::APIDefinition* api) const {
  api->CertificatePinningDisabled = !Enabled;
  api->PinnedPublicKeys.SetNil();
  if (DomainToPublicKeysMapping.empty()) return;
  api->PinnedPublicKeys.MakeEmpty();
  DomainToPublicKeysMapping.ExtractTo(&api->PinnedPublicKeys);
}

reflect::Slice<std::string> splitPublicKeys(std::string_view keys) {
  reflect::Slice<std::string> out;
  out.MakeEmpty();
  while (true) {
    const size_t comma = keys.find(',');
    const std::string_view piece = base::TrimSpace(keys.substr(0, comma));
    if (!piece.empty()) out.push_back(std::string(piece));
    // This exit has to come before remove_prefix: npos + 1 wraps to 0, so nothing would be removed
    // and the loop would not end. For "a, ,b" the pieces are "a", a blank that is dropped, and
    // "b".
    if (comma == std::string_view::npos) break;
    keys.remove_prefix(comma + 1);
  }
  return out;
}

}  // namespace norq::gateway::apidef::oas
