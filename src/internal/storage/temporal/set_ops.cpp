// The set operations of StorageManager.
#include "base/gofmt.h"
#include "internal/storage/temporal/facades.h"
#include "internal/storage/temporal/package_log.h"
#include "internal/storage/temporal/storage_manager.h"
#include "reflect/go_format.h"

namespace norq::internal::storage::temporal {

void StorageManager::AddToUniqueSet(const std::string& key, const std::string& member,
                                    int64_t expire) {
  base::Error err;
  // Both facades are obtained before anything is written, so a failed connection adds no member.
  // The key-value facade, needed for the expiry, is not asked for when the set facade is missing,
  // which avoids a second connection attempt.
  auto set = SetOrLog(&err);
  auto kv = set ? KVOrLog(&err) : nullptr;
  if (!kv) return;
  DebugKey("AddToUniqueSet to raw key set: ", key);
  std::string fixed = FixKey(key);
  DebugKey("AddToUniqueSet to fixed key set: ", fixed);
  if ((err = set->AddMember(NoDeadline(), fixed, member))) {
    package_log.WithError(err).Error("Error trying to AddToUniqueSet to set");
    return;
  }
  // The addition and the expiry are two commands: when the second fails, the member stays in the
  // set with whatever expiry the key had before. An expire of zero or less sends no second
  // command, so an existing expiry is left alone.
  if (expire > 0) {
    if ((err = kv->Expire(NoDeadline(), fixed, SecondsDuration(expire)))) {
      package_log.WithError(err).Error("Error trying to set expire");
    }
  }
}

void StorageManager::RemoveFromUniqueSet(const std::string& key, const std::string& member) {
  base::Error err;
  auto set = SetOrLog(&err);
  if (!set) return;
  if ((err = set->RemoveMember(NoDeadline(), FixKey(key), member))) {
    package_log.WithError(err).Error("Error trying to RemoveFromUniqueSet from set");
  }
}

void StorageManager::ClearUniqueSet(const std::string& key,
                                    const std::vector<reflect::Dynamic>& values) {
  base::Error err;
  auto set = SetOrLog(&err);
  if (!set) return;
  DebugKey("ClearUniqueSet to raw key set: ", key);
  std::string fixed = FixKey(key);
  DebugKey("ClearUniqueSet to fixed key set: ", fixed);
  for (const reflect::Dynamic& value : values) {
    std::string member;
    // As gives null for a value that is not text; the number 5, for example, is removed as the
    // member "5" that %v prints.
    if (const std::string* text = value.As<std::string>()) {
      member = *text;
    } else {
      package_log.Debug("Value is not a string, converting");
      member = base::Sprintf("%v", value);
    }
    // Members removed before the failure stay removed, and the values after it are not tried.
    if ((err = set->RemoveMember(NoDeadline(), fixed, member))) {
      package_log.WithError(err).Error("Error trying to ClearUniqueSet to set");
      return;
    }
  }
}

std::vector<std::string> StorageManager::GetUniquetSetMembers(const std::string& key) {
  base::Error err;
  auto set = SetOrLog(&err);
  if (!set) return {};
  DebugKey("GetUniquetSetMembers to raw key set: ", key);
  std::string fixed = FixKey(key);
  DebugKey("GetUniquetSetMembers to fixed key set: ", fixed);
  std::vector<std::string> members;
  // Callers get the same empty list for a failed read as for a set without members; only the log
  // tells them apart.
  if ((err = set->Members(NoDeadline(), fixed, &members))) {
    package_log.WithError(err).Error("Error trying to GetUniquetSetMembers");
    return {};
  }
  return members;
}

base::Error StorageManager::IsMemberOfUniqueSet(const std::string& key, const std::string& member,
                                                bool* is_member) {
  *is_member = false;
  base::Error err;
  auto set = SetOrLog(&err);
  // SetOrLog has already logged the failure and stored it in err, so the caller gets an error with
  // *is_member still false.
  if (!set) return err;
  if ((err = set->IsMember(NoDeadline(), FixKey(key), member, is_member))) {
    package_log.WithError(err).Error("Error trying to check membership of set");
  }
  return err;
}

base::Error StorageManager::UniqueSetSize(const std::string& key, int64_t* size) {
  *size = 0;
  base::Error err;
  auto set = SetOrLog(&err);
  if (!set) return err;
  if ((err = set->Size(NoDeadline(), FixKey(key), size))) {
    package_log.WithError(err).Error("Error trying to count members of set");
  }
  // Callers must check this error to tell a true zero from a failed count.
  return err;
}

}  // namespace norq::internal::storage::temporal
