// The start-up steps of the data layer: setupDataLayer builds its
// process-wide objects (the storage managers and master-store loader, the
// node registry, the session handler with its bounded invalid-key cache,
// and, with enable_ownership, the ownership handler the caches filter by),
// and connectStorage connects them in order, registering the RPC functions
// before the master database, whose connect retries without limit, then
// starts the notification and keyspace listeners as tasks of their own
// and, with the sync worker enabled, creates it and hands it to group
// login.
//
// Thread-safety: call once each, in that order, on the main thread during
// start-up, before any task that reads these objects starts.
#pragma once

namespace norq::initializer {

inline constexpr char kConnectingStore[] = "Connecting Store";
inline constexpr char kConnectingSessionStore[] = "Connecting Session Store";
inline constexpr char kConnectingToStorage[] = "Connecting to Storage";
inline constexpr char kStartingPubSub[] = "Starting pub/sub signal handler";
inline constexpr char kStartingKeyspaceWatcher[] = "Starting Keyspace watcher";

void setupDataLayer();
void connectStorage();

}  // namespace norq::initializer
