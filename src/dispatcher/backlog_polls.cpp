#include "dispatcher/backlog_polls.h"

#include <vector>

#include "dispatcher/client_auth.h"
#include "dispatcher/group_binding.h"
#include "dispatcher/log.h"
#include "dispatcher/login.h"
#include "internal/storage/temporal/storage_manager.h"
#include "models/rpc_requests.h"
#include "quobe/server/released_slot.h"
#include "runtime/park.h"
#include "storage/storage.h"

namespace norq::dispatcher {
namespace {

// Whether the call is let in and its caller bound to org_id.
bool authorised(const std::string& client_id, const std::string& org_id) {
  std::optional<std::string> bound = authorisedOrg(client_id);
  return bound && *bound == org_id;
}

// Every gateway polls for reloads once a second, so the pause must not hold
// one of the server's concurrency slots while it waits. False, without a
// pause, when the caller's connection already has as many calls waiting
// as it may: only a client that sends polls without waiting for their
// answers gets there, and each waiting poll keeps a task stack.
bool pauseBeforeReloadPoll() {
  quobe::server::ReleasedSlot released;
  if (released.Refused()) return false;
  runtime::SleepUntil(std::chrono::steady_clock::now() + kReloadPollPause);
  return true;
}

// The caller's group from its group binding ("ungrouped" without one, or
// for an empty group); false when the binding is not "<org>:<group>".
bool groupOf(const std::string& client_id, const std::string& org_id, std::string* group) {
  std::string binding;
  if (!boundGroup(client_id, org_id, &binding)) {
    binding = std::string("org:") + kUngrouped;
  }
  size_t colon = binding.find(':');
  if (colon == std::string::npos || binding.find(':', colon + 1) != std::string::npos) return false;
  *group = binding.substr(colon + 1);
  if (group->empty()) *group = kUngrouped;
  return true;
}

// Removes exactly the members read.
void removeRead(const std::string& set, const std::vector<std::string>& members) {
  if (members.empty()) return;
  std::vector<reflect::Dynamic> values;
  values.reserve(members.size());
  for (const std::string& m : members) values.push_back(reflect::Dynamic::Of(m));
  storage::BackedCacheManager->ClearUniqueSet(set, values);
}

reflect::Slice<std::string> takeMembers(const std::string& set, const std::string& label) {
  std::vector<std::string> members = storage::BackedCacheManager->GetUniquetSetMembers(set);
  if (!members.empty()) {
    log.Info(label + " (" + set + ") has " + std::to_string(members.size()) + " key-space events");
  }
  removeRead(set, members);
  return reflect::Slice<std::string>(std::move(members));
}

}  // namespace

std::pair<bool, base::Error> CheckReload(const std::string& client_id, const std::string& org_id) {
  if (!authorised(client_id, org_id)) return {false, ErrorDenied};
  if (!pauseBeforeReloadPoll()) return {false, base::New(kTooManyPollsWaiting)};
  std::string group;
  if (!groupOf(client_id, org_id, &group)) return {false, base::New(kFailedToIdentifyGroup)};
  const std::string set = "aaa-reload." + org_id + "." + group;
  std::vector<std::string> members = storage::BackedCacheManager->GetUniquetSetMembers(set);
  log.Debug("[RELOAD CHECK] Checking reload key: " + set);
  if (members.empty()) return {false, {}};
  log.Info("Org/Group (" + set + ") has " + std::to_string(members.size()) + " reload events");
  removeRead(set, members);
  return {true, {}};
}

std::pair<reflect::Slice<std::string>, base::Error> CheckIdPReload(const std::string& client_id,
                                                                   const std::string& org_id) {
  if (!authorised(client_id, org_id)) return {{}, ErrorDenied};
  if (!pauseBeforeReloadPoll()) return {{}, base::New(kTooManyPollsWaiting)};
  std::string group;
  if (!groupOf(client_id, org_id, &group)) return {{}, base::New(kFailedToIdentifyIdPGroup)};
  const std::string set = "aaa-idp-reload." + org_id + "." + group;
  std::vector<std::string> members = storage::BackedCacheManager->GetUniquetSetMembers(set);
  log.Debug("[IDP RELOAD CHECK] Checking reload key: " + set);
  if (members.empty()) return {reflect::Slice<std::string>::Empty(), {}};
  log.Info("Org/Group (" + set + ") has " + std::to_string(members.size()) + " IdP reload events");
  removeRead(set, members);
  return {reflect::Slice<std::string>(std::move(members)), {}};
}

std::pair<reflect::Slice<std::string>, base::Error> GetKeySpaceUpdate(const std::string& client_id,
                                                                      const std::string& org_id) {
  if (!authorised(client_id, org_id)) return {{}, ErrorDenied};
  std::vector<std::string> members = storage::BackedCacheManager->GetUniquetSetMembers(org_id);
  if (!members.empty()) {
    log.Info("Org (" + org_id + ") has " + std::to_string(members.size()) + " key-space events");
  }
  removeRead(org_id, members);
  return {reflect::Slice<std::string>(std::move(members)), {}};
}

std::pair<reflect::Slice<std::string>, base::Error> GetGroupKeySpaceUpdate(
    const std::string& client_id, const reflect::Dynamic& request) {
  std::optional<std::string> bound = authorisedOrg(client_id);
  if (!bound) return {{}, ErrorDenied};
  std::optional<models::GroupKeySpaceRequest> req = models::GroupKeySpaceRequestOf(request);
  if (!req) return {{}, base::New(kInputTypeNotSupported)};
  if (*bound != req->OrgID) return {{}, ErrorDenied};
  return {takeMembers(req->OrgID + "." + req->GroupID, "Org/Group"), {}};
}

}  // namespace norq::dispatcher
