/*
 * Logs gateways in and out by tying a client id to the organisation found in the session of its
 * key. Both logins run checkSession first and write the binding only after it passes, so a refused
 * login leaves none; the group login must also pass group admission and node registration.
 * Ownership, reload indexes, synchronization and key reset notices follow the binding. Disconnect
 * relies on that binding to learn the organisation.
 */
#include "dispatcher/login.h"

#include <optional>

#include "base/gofmt.h"
#include "config/snapshot.h"
#include "dispatcher/client_auth.h"
#include "dispatcher/group_binding.h"
#include "dispatcher/group_limits.h"
#include "dispatcher/log.h"
#include "dispatcher/synchronizer.h"
#include "internal/storage/temporal/storage_manager.h"
#include "logger/logger.h"
#include "logger/mask.h"
#include "models/rpc_requests.h"
#include "node/handler.h"
#include "ownership/handler.h"
#include "session/handler.h"
#include "storage/storage.h"

namespace norq::dispatcher {

// May be null, in which case a group login skips synchronization.
std::shared_ptr<GroupSynchronizer> Synchronizer;

namespace {

constexpr int64_t kKeyResetBacklogLife = 3600;

// What a login learnt from the key's session.
struct LoginSession {
  std::string org_id;
  reflect::Dynamic user_data;
  // Null unless the session carries a key migration; announceKeyReset tests it first.
  reflect::Ptr<session::KeyMigrationSession> migration;
};

// Steps shared by both logins: the session, its organisation and the
// organisation's hybrid flag.
std::optional<LoginSession> checkSession(const std::string& key, const std::string& group_id) {
  models::GroupLoginRequest lookup;
  lookup.UserKey = key;
  lookup.GroupID = group_id;
  session::Session found;
  if (!session::UserSessions->GetSession(lookup, &found)) return std::nullopt;
  auto user_data = found.Data.find("UserData");
  // As answers a null pointer when the value has another type, so missing and malformed user data
  // are both refused before the dereference below.
  if (user_data == found.Data.end() || !user_data->second.As<reflect::Dynamic::Object>()) {
    return std::nullopt;
  }
  const auto& fields = *user_data->second.As<reflect::Dynamic::Object>();
  auto org = fields.find("org_id");
  if (org == fields.end() || !org->second.As<std::string>()) return std::nullopt;
  LoginSession out{*org->second.As<std::string>(), user_data->second, found.Migration};
  bool enabled = false;
  // A failed lookup refuses the login just as a disabled flag does, but is logged as an error.
  if (base::Error err = storage::Db->IsOrgHybridEnabled(out.org_id, &enabled)) {
    log.WithError(err).Error("Error checking hybrid mode for org: " + out.org_id);
    return std::nullopt;
  }
  if (!enabled) {
    log.Debug("Hybrid mode not enabled for: " + out.org_id);
    return std::nullopt;
  }
  return out;
}

// Zero and negative timeouts fall back to the default life.
int64_t bindingLife(const config::KespConfig& cfg) {
  return cfg.SessionTimeout > 0 ? cfg.SessionTimeout : kDefaultBindingLife;
}

void registerOwner(const config::KespConfig& cfg, const std::string& client_id,
                   const LoginSession& s) {
  // Registration is best effort: a failure is logged and the login still succeeds.
  if (!cfg.EnableOwnership || !ownership::OwnershipHandler) return;
  if (base::Error err = ownership::OwnershipHandler->RegisterUser(client_id, s.user_data)) {
    log.WithError(err).Error("error registering user for ownership");
  }
}

void addReloadIndexes(const std::string& org, const std::string& group) {
  storage::BackedCacheManager->AddToUniqueSet("aaa-reload-groups-" + org,
                                              "aaa-reload." + org + "." + group, 0);
  storage::BackedCacheManager->AddToUniqueSet("aaa-idp-reload-groups-" + org,
                                              "aaa-idp-reload." + org + "." + group, 0);
}

// For organisation "o1", group key "g" and sessions "a" and "b", the set "o1.g" gains the member
// "a.b:UserKeyReset".
void announceKeyReset(const config::KespConfig& cfg, const LoginSession& s) {
  if (!s.migration || !cfg.EnableKeyRotation) return;
  storage::BackedCacheManager->AddToUniqueSet(
      s.org_id + "." + s.migration->GroupKey,
      s.migration->OldSessionID + "." + s.migration->NewSessionID + ":UserKeyReset",
      kKeyResetBacklogLife);
}

}  // namespace

bool Login(const std::string& client_id, const std::string& key) {
  std::optional<LoginSession> s = checkSession(key, "");
  if (!s) return false;
  // One snapshot serves the whole login, so a configuration reload midway cannot mix old and new
  // settings.
  const std::shared_ptr<const config::KespConfig> cfg = config::CurrentConfig();
  storage::RawKeyStore->SetKey(client_id, s->org_id, bindingLife(*cfg));
  registerOwner(*cfg, client_id, *s);
  addReloadIndexes(s->org_id, kUngrouped);
  announceKeyReset(*cfg, *s);
  return true;
}

bool LoginWithGroup(const std::string& client_id, const reflect::Dynamic& request) {
  std::optional<models::GroupLoginRequest> req = models::GroupLoginRequestOf(request);
  if (!req) {
    log.Info(kInvalidGroupLoginData);
    return false;
  }
  const std::shared_ptr<const config::KespConfig> cfg = config::CurrentConfig();
  log.Debug("Log in from: " + logger::ShownKey(req->UserKey, cfg->EnableKeyLogging));
  std::optional<LoginSession> s = checkSession(req->UserKey, req->GroupID);
  if (!s) return false;
  // Admission comes before registration, so a refused group leaves neither a node nor a binding
  // behind.
  if (!groupAdmitted(s->org_id, req->GroupID)) return false;
  // The view points into req, which must outlive the Register call.
  std::string_view node = req->Node.view();
  if (base::Error err = storage::NodeHandler->Register(node, s->org_id)) {
    log.WithError(err).Error("error registering edge node");
    return false;
  }
  const int64_t life = bindingLife(*cfg);
  storage::RawKeyStore->SetKey(client_id, s->org_id, life);
  // The group binding, stored as "org:group", gets the same life as the client binding, so neither
  // is set to outlast the other.
  bindGroup(client_id, s->org_id + ":" + req->GroupID, life);
  registerOwner(*cfg, client_id, *s);
  storage::BackedCacheManager->AddToUniqueSet("groups-" + s->org_id,
                                              groupMember(s->org_id, req->GroupID), 0);
  // An empty group is indexed under kUngrouped, the same entry that a plain Login adds.
  addReloadIndexes(s->org_id, req->GroupID.empty() ? std::string(kUngrouped) : req->GroupID);
  if (Synchronizer && req->GroupID != kUngrouped &&
      Synchronizer->Synchronize(req->GroupID, s->org_id, req->ForceSync)) {
    log.Infof("Synchronization triggered for orgID:%v groupID: %v", s->org_id, req->GroupID);
  }
  announceKeyReset(*cfg, *s);
  return true;
}

base::Error Disconnect(const std::string& client_id, const reflect::Dynamic& request) {
  // The organisation comes from the client's binding, not from the request, so a client cannot
  // choose whose node is unregistered.
  std::optional<std::string> org_id = authorisedOrg(client_id);
  if (!org_id) return ErrorDenied;
  std::optional<models::GroupLoginRequest> req = models::GroupLoginRequestOf(request);
  if (!req) {
    base::Error err = base::New(kInvalidGroupLoginData);
    log.WithError(err).Error("error getting data in disconnect");
    return err;
  }
  log.Info("unregistering edge node: " + req->GroupID);
  std::string_view node = req->Node.view();
  return storage::NodeHandler->Unregister(node, *org_id);
}

}  // namespace norq::dispatcher
