/*
 * Serves the gateways' reads, writes, listings and deletions of keys in Store, each on behalf of
 * the organisation the caller is bound to. A call first obtains its owners object through
 * AuthorisedOwners, then turns away the bridge's own keys, and a write settles who owns the key
 * before it touches Store. Those checks take the key in stored form, prefix included, while
 * Store's methods other than DeleteRawKey take it bare. Another organisation's key reads as
 * missing, but a write to it is refused with an error. Decoded certificates are kept in the shared
 * OrgDataCache.
 */
#include "dispatcher/key_functions.h"

#include <algorithm>
#include <any>
#include <optional>

#include "config/snapshot.h"
#include "dispatcher/client_auth.h"
#include "dispatcher/key_namespaces.h"
#include "dispatcher/log.h"
#include "gateway/certs/parse_pem.h"
#include "internal/storage/temporal/storage_manager.h"
#include "logger/logger.h"
#include "logger/mask.h"
#include "models/rpc_requests.h"
#include "storage/key_listing.h"
#include "storage/key_owner.h"
#include "storage/org_data_cache.h"
#include "storage/storage.h"

namespace norq::dispatcher {
namespace {

// The log line is the same for every refusal, reads included; only the returned error tells which
// rule refused.
base::Error Refuse(const char* text) {
  log.Warn(kUnauthorizedWrite);
  return base::New(text);
}

// Answers the decoded certificate from OrgDataCache, or loads and decodes it. The cache is keyed
// by certificate name alone and nothing here looks at the caller, so ownership must be settled
// before the call, as GetKey does.
std::pair<std::string, base::Error> GetCertificate(const std::string& key) {
  if (std::optional<std::any> cached = storage::OrgDataCache().Get(key)) {
    // An entry of another type gives a null pointer here and falls through to the store instead of
    // throwing.
    if (const auto* text = std::any_cast<std::string>(&*cached)) return {*text, {}};
  }
  std::string stored;
  if (base::Error err = storage::Store->GetKey(key, &stored)) return {"", err};
  log.Info("Decoding private certificate, ID:" + key);
  std::vector<gateway::certs::Block> blocks;
  base::Error err = gateway::certs::ParsePEM(
      stored, config::CurrentConfig()->Security.PrivateCertificateEncodingSecret, &blocks);
  std::string text;
  if (!err) err = gateway::certs::EncodeBlocks(blocks, &text);
  if (err) {
    log.WithError(err).Errorf("error decoding certificate. CertID: %v", key);
    return {"", err};
  }
  // Set only after decoding and encoding both succeeded, so a failure is tried afresh on the next
  // read.
  storage::OrgDataCache().Set(key, std::any(text));
  return {text, {}};
}

// The key as Store holds it: every operation but DeleteRawKey adds the
// manager's prefix.
std::string StoredKey(const std::string& key) { return storage::Store->KeyPrefix() + key; }

// Calls internalKey rather than internalKeyRead: a listing drops such keys quietly, without a
// warning logged for each.
bool SkippedInListings(const std::string& key) { return internalKey(StoredKey(key)); }

// Ownership as the organisation that client_id is bound to sees it, once
// CheckClientAuth has let the caller in; none when it has not.
std::optional<storage::KeyOwners> AuthorisedOwners(const std::string& client_id) {
  std::optional<std::string> org_id = authorisedOrg(client_id);
  if (!org_id) return std::nullopt;
  return storage::KeyOwners(std::move(*org_id));
}

// What a read of another organisation's key answers: the store's answer
// for a missing key, so that a gateway learns nothing of the key.
std::pair<std::string, base::Error> Missing() {
  return {"", internal::storage::temporal::NewKeyError()};
}

// The refusal of a write to stored_key when it belongs to another
// organisation, or a failed read of what decides that.
base::Error OthersKeyWrite(const storage::KeyOwners& owners, const std::string& stored_key) {
  storage::Owner owner = storage::Owner::kNobody;
  // When ownership cannot be read, the write fails with that error rather than going ahead.
  if (base::Error err = owners.OfKey(stored_key, &owner)) return err;
  // Only kOther refuses; a key found to belong to nobody stays writable.
  return owner == storage::Owner::kOther ? Refuse(kWriteOtherOrgKeys) : base::Error();
}

// A value listing of Store for the owners' organisation: without the
// bridge's own keys and without other organisations' keys.
std::pair<KeysValues, base::Error> CallersPairs(const storage::KeyOwners& owners,
                                                const std::string& filter) {
  // A failed read gives an empty pair rather than no record, which the
  // stream cannot carry inside a response.
  KeysValues kept = KeysValues::Make();
  base::Error err = storage::ListKeysAndValues(owners, filter, SkippedInListings,
                                               storage::ListingLimitsFromEnv(), kept.get());
  return {kept, err};
}

}  // namespace

// True when text holds one of the needles at any position, not just at its start; an empty list
// gives false.
bool stringContains(const std::string& text, std::initializer_list<std::string_view> needles) {
  for (std::string_view n : needles) {
    if (text.find(n) != std::string::npos) return true;
  }
  return false;
}

// Takes the key in stored form. Callers holding a bare key pass it through StoredKey first;
// DeleteRawKey passes its key as it came.
base::Error internalKeyWrite(const std::string& stored_key) {
  if (internalKey(stored_key)) return Refuse(kWriteInternalKeys);
  return {};
}

base::Error internalKeyRead(const std::string& stored_key) {
  if (internalKey(stored_key)) return Refuse(kReadInternalKeys);
  return {};
}

std::pair<std::string, base::Error> GetKey(const std::string& client_id, const std::string& key) {
  std::optional<storage::KeyOwners> owners = AuthorisedOwners(client_id);
  if (!owners) return {"", ErrorDenied};
  if (base::Error err = internalKeyRead(StoredKey(key))) return {"", err};
  // The rule tells how the owner is found: By::kSession needs a further lookup through OfKey,
  // By::kValue waits for the value read below, and otherwise rule.owner is taken as the answer.
  const storage::OwnerRule rule = owners->RuleFor(StoredKey(key));
  storage::Owner owner = rule.owner;
  if (rule.by == storage::OwnerRule::By::kSession) {
    if (base::Error err = owners->OfKey(StoredKey(key), &owner)) return {"", err};
  }
  if (owner == storage::Owner::kOther) return Missing();
  // Certificate names always tell their owner.
  if (key.starts_with(kCertPrefix)) return GetCertificate(key);
  std::string value;
  base::Error err = storage::Store->GetKey(key, &value);
  // The value just read decides its owner, which spares a second read; another organisation's
  // value is dropped and the missing-key answer given instead.
  if (!err && rule.by == storage::OwnerRule::By::kValue &&
      owners->ValueOwner(value) == storage::Owner::kOther) {
    return Missing();
  }
  return {value, err};
}

base::Error SetKey(const std::string& client_id, const reflect::Dynamic& request) {
  std::optional<storage::KeyOwners> owners = AuthorisedOwners(client_id);
  if (!owners) return ErrorDenied;
  std::optional<models::InboundData> data = models::InboundDataOf(request);
  if (!data) return base::New(kNotSupportedInputType);
  // The search covers the whole name, so "x-apikey-1" is refused as well as "apikey-1".
  if (data->KeyName.find("apikey-") != std::string::npos) return Refuse(kWriteAPITokens);
  if (data->KeyName.find(kCertPrefix) != std::string::npos) return Refuse(kWriteAPICertificates);
  if (base::Error err = internalKeyWrite(StoredKey(data->KeyName))) return err;
  // Nor may a write hand a key to another organisation.
  if (owners->ValueOwner(data->SessionState) == storage::Owner::kOther) {
    return Refuse(kWriteOtherOrgKeys);
  }
  // The check above judged the new value; this one judges the key's present owner, so that an
  // existing key of another organisation is not overwritten.
  if (base::Error err = OthersKeyWrite(*owners, StoredKey(data->KeyName))) return err;
  if (base::Error err = storage::Store->SetKey(data->KeyName, data->SessionState, data->Timeout)) {
    // Gateways treat any error as fatal for the key, so the answer stays
    // success; the failure must at least reach the operator.
    log.WithError(err).Error(
        "SetKey failed for key " +
        logger::ShownKey(data->KeyName, config::CurrentConfig()->EnableKeyLogging));
  }
  return {};
}

std::pair<int64_t, base::Error> GetExp(const std::string& client_id, const std::string& key) {
  std::optional<storage::KeyOwners> owners = AuthorisedOwners(client_id);
  if (!owners) return {0, ErrorDenied};
  if (base::Error err = internalKeyRead(StoredKey(key))) return {0, err};
  storage::Owner owner = storage::Owner::kNobody;
  // A failed ownership lookup is returned as an error and not as -2, which would claim that the
  // key is missing.
  if (base::Error err = owners->OfKey(StoredKey(key), &owner)) return {0, err};
  // Another organisation's key reads as a missing one.
  if (owner == storage::Owner::kOther) return {-2, {}};
  int64_t ttl = 0;
  base::Error err = storage::Store->GetExp(key, &ttl);
  return {ttl, err};
}

std::pair<TextList, base::Error> GetKeys(const std::string& client_id, const std::string& filter) {
  std::optional<storage::KeyOwners> owners = AuthorisedOwners(client_id);
  if (!owners) return {{}, ErrorDenied};
  // The pattern starts with the prefix and the filter, wildcards included,
  // so only the keys found tell whether one is the bridge's own.
  if (base::Error err = internalKeyRead(StoredKey(filter))) return {{}, err};
  std::vector<std::string> keys;
  if (base::Error err = storage::ListKeys(*owners, filter, SkippedInListings,
                                          storage::ListingLimitsFromEnv(), &keys)) {
    return {{}, err};
  }
  return {TextList(std::move(keys)), {}};
}

std::pair<bool, base::Error> DeleteKey(const std::string& client_id, const std::string& key) {
  std::optional<storage::KeyOwners> owners = AuthorisedOwners(client_id);
  if (!owners) return {false, ErrorDenied};
  // Tokens and certificates cannot be deleted through this call whoever owns them, so the name is
  // tested before any ownership lookup.
  if (stringContains(key, {"apikey-", "oauth-", kCertPrefix})) {
    return {false, Refuse(kDeleteTokens)};
  }
  if (base::Error err = internalKeyWrite(StoredKey(key))) return {false, err};
  if (base::Error err = OthersKeyWrite(*owners, StoredKey(key))) return {false, err};
  return {storage::Store->DeleteKey(key), {}};
}

std::pair<bool, base::Error> DeleteRawKey(const std::string& client_id, const std::string& key) {
  std::optional<storage::KeyOwners> owners = AuthorisedOwners(client_id);
  if (!owners) return {false, ErrorDenied};
  // key is the whole stored name here, as Store->DeleteRawKey adds no prefix; wrapping it in
  // StoredKey would check a different key from the one deleted.
  if (base::Error err = internalKeyWrite(key)) return {false, err};
  if (base::Error err = OthersKeyWrite(*owners, key)) return {false, err};
  return {storage::Store->DeleteRawKey(key), {}};
}

std::pair<KeysValues, base::Error> GetKeysAndValues(const std::string& client_id,
                                                    const std::string&) {
  std::optional<storage::KeyOwners> owners = AuthorisedOwners(client_id);
  // Refusals also carry a KeysValues built by Make, for the reason given in CallersPairs.
  if (!owners) return {KeysValues::Make(), ErrorDenied};
  // The string parameter is ignored: the listing runs with an empty filter, and CallersPairs still
  // leaves out the bridge's own keys and other organisations' keys.
  return CallersPairs(*owners, "");
}

std::pair<KeysValues, base::Error> GetKeysAndValuesWithFilter(const std::string& client_id,
                                                              const std::string& filter) {
  std::optional<storage::KeyOwners> owners = AuthorisedOwners(client_id);
  if (!owners) return {KeysValues::Make(), ErrorDenied};
  if (base::Error err = internalKeyRead(StoredKey(filter))) return {KeysValues::Make(), err};
  return CallersPairs(*owners, filter);
}

// All keys are checked before any is deleted: with three keys of which the second is another
// organisation's, the call is refused and all three stay.
std::pair<bool, base::Error> DeleteKeys(const std::string& client_id, const TextList& keys) {
  std::optional<storage::KeyOwners> owners = AuthorisedOwners(client_id);
  if (!owners) return {false, ErrorDenied};
  std::vector<std::string> stored;
  for (const std::string& key : keys) {
    stored.push_back(StoredKey(key));
    if (base::Error err = internalKeyWrite(stored.back())) return {false, err};
  }
  storage::KeyOwners::Values values;
  std::vector<storage::Owner> owner;
  // Ownership is asked for the whole list in one call rather than key by key.
  if (base::Error err = owners->Of(stored, {}, &values, &owner)) return {false, err};
  if (std::find(owner.begin(), owner.end(), storage::Owner::kOther) != owner.end()) {
    return {false, Refuse(kWriteOtherOrgKeys)};
  }
  return {storage::Store->DeleteKeys(std::vector<std::string>(keys.begin(), keys.end())), {}};
}

base::Error Decrement(const std::string& client_id, const std::string& key) {
  std::optional<storage::KeyOwners> owners = AuthorisedOwners(client_id);
  if (!owners) return ErrorDenied;
  if (base::Error err = internalKeyWrite(StoredKey(key))) return err;
  if (base::Error err = OthersKeyWrite(*owners, StoredKey(key))) return err;
  // The answer carries no new count; it tells only whether the call was let through.
  storage::Store->Decrement(key);
  return {};
}

std::pair<int64_t, base::Error> IncrememntWithExpire(const std::string& client_id,
                                                     const reflect::Dynamic& request) {
  std::optional<storage::KeyOwners> owners = AuthorisedOwners(client_id);
  if (!owners) return {0, ErrorDenied};
  std::optional<models::InboundData> data = models::InboundDataOf(request);
  // A wrong request type is answered with kUnsupportedInputType here, where SetKey, AppendToSet
  // and SetRollingWindow use kNotSupportedInputType.
  if (!data) return {0, base::New(kUnsupportedInputType)};
  if (base::Error err = internalKeyWrite(StoredKey(data->KeyName))) return {0, err};
  if (base::Error err = OthersKeyWrite(*owners, StoredKey(data->KeyName))) return {0, err};
  return {storage::Store->IncrementWithExpire(data->KeyName, data->Expire), {}};
}

base::Error AppendToSet(const std::string& client_id, const reflect::Dynamic& request) {
  std::optional<storage::KeyOwners> owners = AuthorisedOwners(client_id);
  if (!owners) return ErrorDenied;
  std::optional<models::InboundData> data = models::InboundDataOf(request);
  if (!data) return base::New(kNotSupportedInputType);
  if (base::Error err = internalKeyWrite(StoredKey(data->KeyName))) return err;
  if (base::Error err = OthersKeyWrite(*owners, StoredKey(data->KeyName))) return err;
  // The write goes through the store's list operation, though the function's name speaks of a set.
  storage::Store->AppendToList(data->KeyName, data->Value);
  return {};
}

std::pair<reflect::GoInt, base::Error> SetRollingWindow(const std::string& client_id,
                                                        const reflect::Dynamic& request) {
  std::optional<storage::KeyOwners> owners = AuthorisedOwners(client_id);
  if (!owners) return {0, ErrorDenied};
  std::optional<models::InboundData> data = models::InboundDataOf(request);
  if (!data) return {0, base::New(kNotSupportedInputType)};
  if (base::Error err = internalKeyWrite(StoredKey(data->KeyName))) return {0, err};
  if (base::Error err = OthersKeyWrite(*owners, StoredKey(data->KeyName))) return {0, err};
  // This counts as a write, so it takes the write checks although it also answers a number; that
  // number is the store's, passed on as it comes.
  return {storage::Store->SetRollingWindow(data->KeyName, data->Per, data->Expire), {}};
}

}  // namespace norq::dispatcher
