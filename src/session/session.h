// Session and KeyMigrationSession: a gateway key's session as the login
// reads it, and the record that lets a rotated key's old text find its new
// session for one login.
//
// KeyMigrationSession is stored as JSON in the session namespace under
// "migration-<group>-<old key>" for an hour.
//
// Thread-safety: plain values.
#pragma once

#include <string>

#include "reflect/describe.h"
#include "reflect/dynamic.h"
#include "reflect/ptr.h"

namespace norq::session {

inline constexpr char kMigrationKeyPrefix[] = "migration-";
inline constexpr int64_t kMigrationLife = 3600;

struct KeyMigrationSession {
  std::string OldSessionID;
  std::string NewSessionID;
  std::string GroupKey;
};
NORQ_RECORD(KeyMigrationSession, "session", (OldSessionID, R"(json:"old_session_id")"),
            (NewSessionID, R"(json:"new_session_id")"), (GroupKey, R"(json:"group_key")"));

struct Session {
  reflect::Dynamic::Object Data;
  reflect::Ptr<KeyMigrationSession> Migration;
};
NORQ_RECORD(Session, "session", (Data, R"(json:"data")"),
            (Migration, R"(json:"migration,omitempty")"));

// "migration-<group>-<session id>".
std::string MigrationKey(const std::string& group_key, const std::string& session_id);

}  // namespace norq::session
