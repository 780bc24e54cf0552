// Bounds on the group ids an organisation's gateways register. Every new
// group id adds members to index sets that never expire, makes every
// keyspace event, notification and reload of the organisation write once
// more on the listener task that serves all organisations, and queues a
// replay on the sync worker, so one gateway inventing ids would slow
// everyone. The limits lie far beyond any real fleet: group ids of at most
// 256 bytes and 10,000 groups per organisation, which the environment may
// move (VORL_NORQ_GROUPS_MAXIDBYTES, VORL_NORQ_GROUPS_MAXPERORG). A group
// already registered is always admitted, so lowering a limit never locks
// out a running gateway.
//
// Thread-safety: every function may run from any request task at once; the
// limits are read from the environment once, at first use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace norq::dispatcher {

inline constexpr char kMaxGroupIDBytesEnv[] = "VORL_NORQ_GROUPS_MAXIDBYTES";
inline constexpr char kMaxGroupsPerOrgEnv[] = "VORL_NORQ_GROUPS_MAXPERORG";
inline constexpr int64_t kDefaultMaxGroupIDBytes = 256;
inline constexpr int64_t kDefaultMaxGroupsPerOrg = 10000;

struct GroupLimits {
  int64_t MaxIDBytes = kDefaultMaxGroupIDBytes;
  int64_t MaxPerOrg = kDefaultMaxGroupsPerOrg;
};

const GroupLimits& groupLimits();

// The member of "groups-<org>" that registers group_id.
std::string groupMember(const std::string& org_id, const std::string& group_id);

// Whether a group login of org_id may use group_id: within the length
// limit, and registered already or with room for one more group. A refusal
// is logged at warn level. The check and the registration are two steps,
// so logins of new groups racing at the limit may pass it together: the
// excess is at most the logins in flight at that moment.
bool groupAdmitted(const std::string& org_id, const std::string& group_id);

}  // namespace norq::dispatcher
