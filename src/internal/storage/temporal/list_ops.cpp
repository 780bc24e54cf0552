// The list operations of StorageManager.
#include "base/gofmt.h"
#include "internal/storage/temporal/facades.h"
#include "internal/storage/temporal/package_log.h"
#include "internal/storage/temporal/storage_manager.h"

namespace norq::internal::storage::temporal {

// Makes the same Append call as AppendToList, but hands the error back so the caller can react to
// a lost entry.
base::Error StorageManager::AppendBytesToList(const std::string& key, const std::string& value) {
  base::Error err;
  auto list = ListOrLog(&err);
  if (!list) return err;
  DebugKey("Pushing to raw key list: ", key);
  std::string fixed = FixKey(key);
  DebugKey("Appending to fixed key list: ", fixed);
  if ((err = list->Append(NoDeadline(), true, fixed, {value}))) {
    package_log.WithError(err).Error("Error trying to AppendBytes to list");
    return err;
  }
  return base::Error();
}

// For callers that can go on without the entry: a failure shows up in the log only.
void StorageManager::AppendToList(const std::string& key, const std::string& value) {
  base::Error err;
  auto list = ListOrLog(&err);
  if (!list) return;
  DebugKey("Pushing to raw key list: ", key);
  std::string fixed = FixKey(key);
  DebugKey("Appending to fixed key list: ", fixed);
  if ((err = list->Append(NoDeadline(), true, fixed, {value}))) {
    package_log.WithError(err).Error("Error trying to Append to list");
  }
}

// from and to are passed on unchanged. LRANGE, which the error line names, counts from 0 and
// includes both ends: 0 to 1 asks for two elements, and -1 means the last one. On failure values
// is left empty.
base::Error StorageManager::GetListRange(const std::string& key, int64_t from, int64_t to,
                                         std::vector<std::string>* values) {
  values->clear();
  base::Error err;
  auto list = ListFacade(&err);
  if (!list) {
    package_log.Error(kCouldNotReconnect);
    return err;
  }
  std::string fixed = FixKey(key);
  // Built once so the debug line and the error line carry the same fields, with both key names
  // passed through Shown.
  logger::Fields fields = {
      {"keyName", Shown(key)}, {"fixedKey", Shown(fixed)}, {"from", from}, {"to", to}};
  package_log.WithFields(fields).Debug("Getting list range");
  if ((err = list->Range(NoDeadline(), fixed, from, to, values))) {
    // Drops whatever a failed read had already added.
    values->clear();
    package_log.WithFields(fields).WithError(err).Error("LRANGE command failed");
    return err;
  }
  return base::Error();
}

// Works through the list facade, so the key must hold a Redis list, not a set. An empty result can
// also mean a failure, which only the log shows.
std::vector<std::string> StorageManager::GetAndDeleteSet(const std::string& key) {
  base::Error err;
  auto list = ListOrLog(&err);
  if (!list) return {};
  DebugKey("keyName is: ", key);
  std::string fixed = FixKey(key);
  DebugKey("Fixed keyname is: ", fixed);
  std::vector<std::string> values;
  if ((err = list->Pop(NoDeadline(), fixed, -1, &values))) {
    package_log.Error("Error trying to Pop keys:");
    package_log.Error(err.Message());
    return {};
  }
  // The check keeps the whole list from being formatted when debug logging is off.
  if (DebugEnabled()) package_log.Debug(base::Sprintf("Unpacked vals: %v", values));
  return values;
}

}  // namespace norq::internal::storage::temporal
