/*
 * Decides whether a group login may use a group id. groupAdmitted checks the length first, then
 * whether the organisation's set already holds the id, then the set's size, so only a new id is
 * weighed against the count limit. A failed store read refuses the login. The limits come from the
 * environment, with defaults for missing or unusable values.
 */
#include "dispatcher/group_limits.h"

#include <cstdlib>

#include "base/strconv.h"
#include "dispatcher/log.h"
#include "internal/storage/temporal/storage_manager.h"
#include "storage/storage.h"

namespace norq::dispatcher {
namespace {

int64_t limitFromEnv(const char* name, int64_t fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  int64_t n = 0;
  // Text such as "ten", "0" or "-5" falls back, so a limit is always above zero.
  if (base::Atoi(text, &n) || n <= 0) {
    log.Warnf("%s: %q is not a positive integer, using %d", name, std::string(text), fallback);
    return fallback;
  }
  return n;
}

GroupLimits readGroupLimits() {
  return GroupLimits{limitFromEnv(kMaxGroupIDBytesEnv, kDefaultMaxGroupIDBytes),
                     limitFromEnv(kMaxGroupsPerOrgEnv, kDefaultMaxGroupsPerOrg)};
}

}  // namespace

const GroupLimits& groupLimits() {
  static const GroupLimits limits = readGroupLimits();
  return limits;
}

std::string groupMember(const std::string& org_id, const std::string& group_id) {
  return org_id + "." + group_id;
}

bool groupAdmitted(const std::string& org_id, const std::string& group_id) {
  const GroupLimits& limits = groupLimits();
  // A size equal to the limit passes: by default 256 bytes are admitted and 257 refused.
  if (static_cast<int64_t>(group_id.size()) > limits.MaxIDBytes) {
    log.Warnf("Group login refused for orgID:%v: group ID of %d bytes exceeds %d", org_id,
              group_id.size(), limits.MaxIDBytes);
    return false;
  }
  const std::string index = "groups-" + org_id;
  bool registered = false;
  if (storage::BackedCacheManager->IsMemberOfUniqueSet(index, groupMember(org_id, group_id),
                                                       &registered)) {
    return false;
  }
  if (registered) return true;
  int64_t groups = 0;
  if (storage::BackedCacheManager->UniqueSetSize(index, &groups)) return false;
  // By default a new group is admitted at a count of 9,999 and refused at 10,000.
  if (groups >= limits.MaxPerOrg) {
    log.Warnf(
        "Group login refused for orgID:%v groupID: %v: the organisation has %d groups, the most "
        "allowed",
        org_id, group_id, groups);
    return false;
  }
  return true;
}

}  // namespace norq::dispatcher
