// KeyOwners: who owns a key of the gateways' namespace (Store, no prefix),
// as the gateway of one organisation sees it. Gateways of every
// organisation share that namespace, so each key function asks this before
// it reads, lists, writes or deletes a key.
//
// A key belongs to an organisation when
// - its name carries the organisation's id in a layout that this system or
//   a gateway writes: "cert-<org>-index"; "cert-<id>" and "cert-raw-<id>"
//   whose certificate id is the organisation id followed by a
//   certificate's 64-digit fingerprint (a caller also owns every
//   certificate id that begins with its own id); "syncworker-<group>-<org>";
//   "oauth-data.<api>.oauth-client-index.<org>";
// - it is a counter that a gateway keeps beside a key session,
//   "quota-<key>" or "rate-limit-<key>": it belongs to the owner of
//   "apikey-<key>";
// - otherwise, its value is a JSON object with a member "org_id" (in any
//   letter case, as gateways decode it): it belongs to the caller only when
//   that member is the caller's id as text.
// The certificates that ssl_certificates of the RPC or the administrative
// server names are the bridge's own and belong to no gateway (kOther for
// every caller). Every other key is nobody's.
//
// Thread-safety: a KeyOwners serves one call on one task; make one per call.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"

namespace norq::storage {

enum class Owner { kNobody, kCaller, kOther };

// How a key's owner is found: from its name alone (owner), from the value
// of session (a key session), or from the key's own value.
struct OwnerRule {
  enum class By { kName, kSession, kValue };
  By by = By::kValue;
  Owner owner = Owner::kNobody;
  std::string session;
};

class KeyOwners {
 public:
  explicit KeyOwners(std::string org_id);

  const std::string& OrgID() const { return org_id_; }

  OwnerRule RuleFor(std::string_view key) const;
  // The owner that a value gives to the key holding it; kNobody for a value
  // that is no JSON object with an "org_id" member.
  Owner ValueOwner(std::string_view value) const;

  // Values read by name; absent: missing, or not a text.
  using Values = std::unordered_map<std::string, std::optional<std::string>>;

  // The owner of each key. The values and key sessions that decide them,
  // and the keys of also (whose values the caller wants as well), are read
  // in one GetMulti of Store, skipping names that values already holds;
  // every value read is added to values. A failed read is returned, and
  // owners is then left empty.
  base::Error Of(const std::vector<std::string>& keys, const std::vector<std::string>& also,
                 Values* values, std::vector<Owner>* owners) const;
  // Of for one key.
  base::Error OfKey(const std::string& key, Owner* owner) const;

 private:
  bool BridgeCertificate(std::string_view id) const;

  std::string org_id_;
  // The bridge's certificate ids, read from the configuration at first need.
  mutable std::optional<std::vector<std::string>> bridge_certs_;
};

}  // namespace norq::storage
