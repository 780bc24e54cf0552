/*
 * Builds the one key under which migration records are stored, read and deleted.
 */
#include "session/session.h"

namespace norq::session {

std::string MigrationKey(const std::string& group_key, const std::string& session_id) {
  return kMigrationKeyPrefix + group_key + "-" + session_id;
}

}  // namespace norq::session
