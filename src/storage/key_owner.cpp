/*
 * Decides for a batch of keys whether each is the caller's, another organisation's or nobody's.
 * RuleFor looks at the name alone and says what settles the question: the name itself, the session
 * a counter belongs to, or the key's own record. Of gathers the records needed for the whole
 * batch, reads them in one GetMulti and lets ValueOwner judge each by its "org_id" member. The
 * records read stay in the caller's map, so a listing can use them again.
 */
#include "storage/key_owner.h"

#include <algorithm>
#include <unordered_set>

#include "config/snapshot.h"
#include "encoding/json/document.h"
#include "encoding/json/fields.h"
#include "internal/storage/temporal/storage_manager.h"
#include "storage/storage.h"

namespace norq::storage {
namespace {

constexpr std::string_view kCertPrefix = "cert-";
constexpr std::string_view kRawPrefix = "raw-";
constexpr std::string_view kCertIndexSuffix = "-index";
constexpr std::string_view kSyncMarkerPrefix = "syncworker-";
constexpr std::string_view kOAuthDataPrefix = "oauth-data.";
constexpr std::string_view kOAuthClientIndex = ".oauth-client-index.";
constexpr std::string_view kSessionKeyPrefix = "apikey-";
constexpr std::string_view kCounterPrefixes[] = {"quota-", "rate-limit-"};
constexpr std::string_view kOrgIDMember = "org_id";
// A certificate id is its owner's id followed by the certificate's SHA-256
// fingerprint in lower-case hexadecimal.
constexpr size_t kFingerprintDigits = 64;

// Upper-case digits do not count, so an id ending in them is not recognised as a certificate id.
bool IsFingerprint(std::string_view text) {
  return text.size() == kFingerprintDigits && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

OwnerRule ByName(Owner owner) {
  OwnerRule rule;
  rule.by = OwnerRule::By::kName;
  rule.owner = owner;
  return rule;
}

}  // namespace

KeyOwners::KeyOwners(std::string org_id) : org_id_(std::move(org_id)) {}

bool KeyOwners::BridgeCertificate(std::string_view id) const {
  // Filled at the first certificate key and kept, so a later configuration change does not reach
  // this object. The filling takes no lock; one object should serve one task at a time.
  if (!bridge_certs_) {
    const std::shared_ptr<const config::KespConfig> cfg = config::CurrentConfig();
    bridge_certs_.emplace(cfg->ServerOptions.SSLCertificates.begin(),
                          cfg->ServerOptions.SSLCertificates.end());
    bridge_certs_->insert(bridge_certs_->end(), cfg->HTTPServerOptions.SSLCertificates.begin(),
                          cfg->HTTPServerOptions.SSLCertificates.end());
  }
  return std::find(bridge_certs_->begin(), bridge_certs_->end(), id) != bridge_certs_->end();
}

OwnerRule KeyOwners::RuleFor(std::string_view key) const {
  auto named = [&](std::string_view owner) {
    // A caller without an organisation id owns nothing, not even a key whose owner part is empty.
    return ByName(!org_id_.empty() && owner == org_id_ ? Owner::kCaller : Owner::kOther);
  };
  if (key.starts_with(kCertPrefix)) {
    std::string_view id = key.substr(kCertPrefix.size());
    // "cert-acme-index" gives "acme", compared whole. The size test demands something before the
    // suffix.
    if (id.size() > kCertIndexSuffix.size() && id.ends_with(kCertIndexSuffix)) {
      return named(id.substr(0, id.size() - kCertIndexSuffix.size()));
    }
    // "cert-raw-" keys are judged by the same id as their "cert-" counterparts.
    if (id.starts_with(kRawPrefix)) id.remove_prefix(kRawPrefix.size());
    // Must precede the caller's test: a certificate the servers themselves use is withheld even if
    // its id begins with the caller's id.
    if (BridgeCertificate(id)) return ByName(Owner::kOther);
    if (!org_id_.empty() && id.starts_with(org_id_)) return ByName(Owner::kCaller);
    // Strictly longer than 64, so that some owner's id stands before the fingerprint. A bare
    // fingerprint, or an id of another shape, is nobody's.
    if (id.size() > kFingerprintDigits &&
        IsFingerprint(id.substr(id.size() - kFingerprintDigits))) {
      return ByName(Owner::kOther);
    }
    return ByName(Owner::kNobody);
  }
  if (key.starts_with(kSyncMarkerPrefix)) {
    // Every marker is some organisation's; the group id before it may hold
    // dashes, so only the end of the name tells whose.
    const std::string_view rest = key.substr(kSyncMarkerPrefix.size());
    // For caller "acme", "syncworker-g-1-acme" is its own, while "syncworker-g-bigacme" is not:
    // the character before the id must be a dash.
    const bool own = !org_id_.empty() && rest.size() > org_id_.size() && rest.ends_with(org_id_) &&
                     rest[rest.size() - org_id_.size() - 1] == '-';
    return ByName(own ? Owner::kCaller : Owner::kOther);
  }
  if (key.starts_with(kOAuthDataPrefix)) {
    const size_t at = key.rfind(kOAuthClientIndex);
    // The marker must start after the prefix. In "oauth-data.oauth-client-index.acme" it would
    // begin at 10, sharing the prefix's dot, and 10 is below 11; such a key is judged by its
    // record instead.
    if (at != std::string_view::npos && at >= kOAuthDataPrefix.size()) {
      return named(key.substr(at + kOAuthClientIndex.size()));
    }
  }
  for (std::string_view prefix : kCounterPrefixes) {
    if (key.size() > prefix.size() && key.starts_with(prefix)) {
      OwnerRule rule;
      rule.by = OwnerRule::By::kSession;
      // "quota-mine" and "rate-limit-mine" both lead to "apikey-mine". A bare "quota-" names no
      // session and falls through.
      rule.session = std::string(kSessionKeyPrefix).append(key.substr(prefix.size()));
      return rule;
    }
  }
  return OwnerRule();
}

Owner KeyOwners::ValueOwner(std::string_view value) const {
  const size_t start = value.find_first_not_of(" \t\r\n");
  // Spares the parser values that cannot be an object, such as counters.
  if (start == std::string_view::npos || value[start] != '{') return Owner::kNobody;
  encoding::json::Document doc;
  if (encoding::json::Document::Parse(value, &doc)) return Owner::kNobody;
  Owner owner = Owner::kNobody;
  for (const auto& [name, member] : doc.Members()) {
    if (!encoding::json::EqualFoldKey(name, kOrgIDMember)) continue;
    // Any "org_id" member that is not the caller's id makes the record
    // another's: gateways decode either spelling and either duplicate.
    if (org_id_.empty() || member.type() != encoding::json::Document::Type::kString ||
        member.Text() != org_id_) {
      return Owner::kOther;
    }
    // The loop goes on, because a later duplicate can still make the record another's.
    owner = Owner::kCaller;
  }
  return owner;
}

// Owners come back in the order of keys. Names already present in values are trusted as they are
// and not read again; those in also are read even if no owner depends on them. On a failed read
// owners is emptied and values stays unchanged.
base::Error KeyOwners::Of(const std::vector<std::string>& keys,
                          const std::vector<std::string>& also, Values* values,
                          std::vector<Owner>* owners) const {
  owners->assign(keys.size(), Owner::kNobody);
  std::vector<OwnerRule> rules;
  rules.reserve(keys.size());
  std::vector<std::string> reads;
  std::unordered_set<std::string> queued;
  auto need = [&](const std::string& name) {
    // Two counters of one session queue it once.
    if (!values->contains(name) && queued.insert(name).second) reads.push_back(name);
  };
  for (const std::string& key : also) need(key);
  for (const std::string& key : keys) {
    rules.push_back(RuleFor(key));
    if (rules.back().by == OwnerRule::By::kSession) need(rules.back().session);
    if (rules.back().by == OwnerRule::By::kValue) need(key);
  }
  // Names that settle their own owner need no read, so a batch of them does not touch Redis.
  if (!reads.empty()) {
    std::vector<std::optional<std::string>> read;
    if (base::Error err = Store->GetMulti(reads, &read)) {
      owners->clear();
      return err;
    }
    // Each queued name gets an entry, an empty one if the answer is short, so the lookups below
    // find what they need.
    for (size_t i = 0; i < reads.size(); ++i) {
      (*values)[reads[i]] = i < read.size() ? std::move(read[i]) : std::nullopt;
    }
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    if (rules[i].by == OwnerRule::By::kName) {
      (*owners)[i] = rules[i].owner;
      continue;
    }
    // A counter whose session is gone, or a key that vanished, ends up as nobody's.
    const std::optional<std::string>& value =
        (*values)[rules[i].by == OwnerRule::By::kSession ? rules[i].session : keys[i]];
    (*owners)[i] = value ? ValueOwner(*value) : Owner::kNobody;
  }
  return {};
}

base::Error KeyOwners::OfKey(const std::string& key, Owner* owner) const {
  Values values;
  std::vector<Owner> owners;
  // On error the caller's owner is left as it was.
  if (base::Error err = Of({key}, {}, &values, &owners)) return err;
  *owner = owners.front();
  return {};
}

}  // namespace norq::storage
