/*
 * Decodes a pub/sub message into an event kind and its data, has PlanKeySpaceOperation turn them
 * into a KeyspacePlan, logs the plan's notes, and carries out the writes only when the outcome is
 * kWrite. The decisions are all made in the plan, while this code does the I/O. A message that
 * cannot be read or parsed therefore ends before any set is touched.
 */
#include "storage/fanout/keyspace_handler.h"

#include <string>
#include <vector>

#include "config/snapshot.h"
#include "encoding/json/decode.h"
#include "internal/storage/temporal/storage_manager.h"
#include "session/handler.h"
#include "storage/fanout/events.h"
#include "storage/fanout/keyspace_plan.h"
#include "storage/fanout/log.h"
#include "storage/org_data_cache.h"
#include "storage/storage.h"

namespace norq::storage::fanout {
namespace {

using Outcome = KeyspacePlan::Outcome;

// A group named by the event wins and is not checked against "groups-<org>". Without one, the sets
// are looked up when the plan is applied, and an empty list means no group writes.
std::vector<std::string> GroupSets(const KeyspacePlan& plan) {
  if (plan.group_set) return {*plan.group_set};
  return BackedCacheManager->GetUniquetSetMembers("groups-" + plan.org);
}

void Apply(const KeyspacePlan& plan) {
  if (!plan.uncache.empty()) OrgDataCache().Delete(plan.uncache);
  for (const std::string& member : plan.org_members) {
    BackedCacheManager->AddToUniqueSet(plan.org, member, ONE_HOUR_EXP);
  }
  if (plan.group_members.empty()) return;
  for (const std::string& set : GroupSets(plan)) {
    if (plan.migrate) {
      // One record goes in per set, before the member is added, so the session exists by the time
      // a reader finds the member.
      session::KeyMigrationSession record{plan.old_key, plan.new_key, set};
      session::UserSessions->SetKeyMigrationSession(record);
    }
    for (const std::string& member : plan.group_members) {
      BackedCacheManager->AddToUniqueSet(set, member, ONE_HOUR_EXP);
    }
    if (!plan.group_log_head.empty()) {
      log.Info(plan.group_log_head + set + ") backlog: " + plan.group_log_tail);
    }
  }
}

}  // namespace

void HandleKeySpaceOperation(const temporal::model::Message& msg) {
  log.Info("Keyspace event detected");
  std::string payload;
  if (base::Error err = msg.Payload(&payload)) {
    log.Error("Error getting payload: " + err.Message());
    return;
  }
  WebhookMeta meta;
  if (base::Error err = encoding::json::Unmarshal(payload, &meta)) {
    log.Error("Unmarshalling message body failed, malformed: " + err.Message());
    return;
  }
  const config::KespConfig cfg = config::GetConfig();
  const KeyspaceFlags flags{cfg.SyncWorker.Enabled, cfg.EnableKeyRotation, cfg.EnableKeyLogging};
  const KeyspacePlan plan = PlanKeySpaceOperation(meta.Event, meta.Data, flags);
  // Notes are logged whatever the outcome, because ignored and some malformed events carry them
  // too.
  for (const auto& [level, text] : plan.notes) log.Log(level, text);
  switch (plan.outcome) {
    case Outcome::kWrite:
      Apply(plan);
      break;
    case Outcome::kMalformed:
      if (plan.cause) {
        log.WithError(plan.cause).Error(plan.error);
      } else {
        log.Error(plan.error);
      }
      break;
    case Outcome::kDrop:
    case Outcome::kIgnored:
      break;
  }
}

}  // namespace norq::storage::fanout
