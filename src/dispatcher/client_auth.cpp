/*
 * Decides whether a client may call: reads the organisation bound to its identifier from the
 * raw-key store, then asks the database whether hybrid mode is on for it. authorisedOrg goes
 * through the replaceable ClientAuthChecker and turns its yes or no into an optional organisation.
 * A missing binding, a failed read and a disabled organisation look alike to the caller and differ
 * only in the log.
 */
#include "dispatcher/client_auth.h"

#include "dispatcher/log.h"
#include "internal/storage/temporal/storage_manager.h"
#include "storage/storage.h"

namespace norq::dispatcher {

std::shared_ptr<ClientAuthHandler> ClientAuthChecker =
    std::make_shared<StandardClientAuthChecker>();

const base::Error ErrorDenied = base::New(kAccessDenied);

base::Error boundOrg(const std::string& client_id, std::string* org_id) {
  return storage::RawKeyStore->GetKey(client_id, org_id);
}

std::optional<std::string> authorisedOrg(const std::string& client_id) {
  std::string org_id;
  if (!ClientAuthChecker->CheckClientAuthOrg(client_id, &org_id)) return std::nullopt;
  return org_id;
}

bool StandardClientAuthChecker::CheckClientAuth(const std::string& client_id) {
  std::string org_id;
  return CheckClientAuthOrg(client_id, &org_id);
}

bool StandardClientAuthChecker::CheckClientAuthOrg(const std::string& client_id,
                                                   std::string* bound) {
  log.Debug("Checking clientID:" + client_id);
  // This aliases the caller's string, so a refusal may still leave an organisation in it; the
  // result has to be tested first.
  std::string& org_id = *bound;
  if (base::Error err = boundOrg(client_id, &org_id)) {
    log.Debug(err.Message());
    return false;
  }
  bool enabled = false;
  if (base::Error err = storage::Db->IsOrgHybridEnabled(org_id, &enabled)) {
    log.WithError(err).Error("Error checking hybrid mode for org: " + org_id);
    return false;
  }
  if (!enabled) {
    log.Debug("Hybrid mode not enabled for: " + org_id);
    return false;
  }
  return true;
}

}  // namespace norq::dispatcher
