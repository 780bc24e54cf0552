// The translation of one keyspace event into the writes it asks for: the
// members of the organisation backlog "<org>", the members of the group
// backlogs (one named group, or every group of "groups-<org>"), the log
// lines to write, and the two side effects (a certificate dropped from the
// organisation cache, key-migration sessions). Nothing here touches Redis,
// so the whole member table is testable on its own; the keyspace handler
// applies the plan.
//
// Thread-safety: pure functions over their arguments.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "logger/level.h"
#include "reflect/dynamic.h"

namespace norq::storage::fanout {

// The configuration flags an event is judged by, read afresh per event.
struct KeyspaceFlags {
  bool sync_worker_enabled = false;
  bool enable_key_rotation = false;
  bool enable_key_logging = false;
};

struct KeyspacePlan {
  enum class Outcome {
    kWrite,      // apply the plan
    kDrop,       // nothing to do, nothing more to log
    kMalformed,  // log `error` at error level, write nothing
    kIgnored,    // a kind this service does not handle
  };
  Outcome outcome = Outcome::kDrop;
  std::string org;
  std::string error;
  // The error behind `error`, attached to its log line when set.
  base::Error cause;
  // Written before any set operation, in order.
  std::vector<std::pair<logger::Level, std::string>> notes;
  std::vector<std::string> org_members;
  std::vector<std::string> group_members;
  // "<org>.<Group>" when the event names its group; otherwise every member
  // of "groups-<org>".
  std::optional<std::string> group_set;
  // One info line per group set: group_log_head + set + ") backlog: " +
  // group_log_tail.
  std::string group_log_head;
  std::string group_log_tail;
  // Non-empty: the organisation cache entry to drop (a removed
  // certificate).
  std::string uncache;
  // A user-key reset: one migration session per group set.
  bool migrate = false;
  std::string old_key;
  std::string new_key;
};

// The plan of event kind with its data.
KeyspacePlan PlanKeySpaceOperation(const std::string& kind, const reflect::Dynamic& data,
                                   const KeyspaceFlags& flags);

// Go's strconv.ParseBool truth for the revoke events' "Hashed": "1", "t",
// "T", "TRUE", "true" and "True"; any other text is false.
bool TruthyText(const std::string& text);

}  // namespace norq::storage::fanout
