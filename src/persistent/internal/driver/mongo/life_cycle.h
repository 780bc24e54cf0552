// lifeCycle: a MongoDB driver's connection state (the current client pool,
// its connection string and database) and its connect, close and
// type-probe steps. The official driver normalises the connection string
// and keeps its client after Close (later operations fail with the
// client's error); the legacy driver keeps the string as written, falls
// back to the database "test" as its client does, and forgets its session
// on Close.
//
// Thread-safety: every method may be called from any thread. Connect
// replaces the three fields at once under a mutex; an operation takes
// Current() once at its start and works on that snapshot to its end,
// while the replaced pool is let go in the background.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "persistent/internal/driver/mongo/client_pool.h"
#include "persistent/internal/types/client_opts.h"
#include "persistent/utils/db_type.h"

namespace norq::persistent::internal::driver::mongo {

class lifeCycle {
 public:
  enum class Flavor { kOfficial, kLegacy };
  explicit lifeCycle(Flavor flavor) : flavor_(flavor) {}

  struct Snapshot {
    std::shared_ptr<ClientPool> client;
    std::string connectionString;
    std::string database;
  };

  // Normalises opts->ConnectionString (official: writing it back), builds
  // the client, pings the server and, on success, replaces the current
  // client.
  base::Error Connect(types::ClientOpts* opts);
  // Fails with "closing a no connected database" before any connection.
  base::Error Close();
  utils::DBType DBType();

  Snapshot Current() const;
  // Whether client is the current client.
  bool IsCurrent(const std::shared_ptr<ClientPool>& client) const;

 private:
  const Flavor flavor_;
  mutable std::mutex mu_;
  Snapshot state_;
};

// Closes a replaced pool to new operations and lets it go off the caller's
// thread, waiting up to a grace period for the operations still holding
// it; when they outlast it, the failure is printed as the Go client's
// disconnect reports it (its context ran out). The last of them destroys
// the pool. A thread that cannot be started is printed as an error and
// leaves the pool to its last holder at once; the process goes on.
void DisconnectInBackground(std::shared_ptr<ClientPool> old);

// Runs {"ping": 1} on the admin database, within ctx's deadline.
base::Error PingClient(const base::Context& ctx, ClientPool& pool);

}  // namespace norq::persistent::internal::driver::mongo
