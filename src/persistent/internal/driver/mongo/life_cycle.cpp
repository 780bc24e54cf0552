/*
 * Opens, replaces, closes and probes the client pool that a driver's operations share. Connect
 * builds and pings a new pool before it swaps it in under mu_, so a failed attempt leaves the
 * current one in use. A replaced pool is closed to new operations, and a detached thread then
 * waits a while for the operations whose snapshots still hold it. The pool is shared by reference
 * count, so its last holder destroys it.
 */
#include "persistent/internal/driver/mongo/life_cycle.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "persistent/internal/driver/mongo/bson_doc.h"
#include "persistent/internal/driver/mongo/errors.h"
#include "persistent/internal/driver/mongo/url.h"
#include "persistent/internal/helper/helper.h"

namespace norq::persistent::internal::driver::mongo {
namespace {

// The legacy client's database when the connection string names none.
constexpr const char kLegacyDefaultDatabase[] = "test";

// How long a replaced client may still serve the operations that took it.
constexpr auto kDisconnectGrace = std::chrono::seconds(20);

}  // namespace

void DisconnectInBackground(std::shared_ptr<ClientPool> old) {
  // Closing comes before the thread is started, so that the pool takes no new operations even when
  // no thread can be had.
  old->Close();
  try {
    std::thread([old = std::move(old)]() mutable {
      const auto until = std::chrono::steady_clock::now() + kDisconnectGrace;
      // A count of 1 means that only this thread still holds the pool. The count cannot be waited
      // on, so it is polled every 50 ms, about 400 times at most within the 20 seconds.
      while (old.use_count() > 1 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (old.use_count() > 1) helper::ErrPrint(base::New("context deadline exceeded"));
      old.reset();
    }).detach();
  } catch (const std::system_error& e) {
    // Without a thread (the process is at its thread limit) nobody waits
    // out the grace period: the pool is closed already, and the last
    // operation still holding it destroys it, as it would after the wait.
    helper::ErrPrint(base::New(std::string("error starting disconnection: ") + e.what()));
  }
}

base::Error PingClient(const base::Context& ctx, ClientPool& pool) {
  ClientPool::Lease lease;
  if (base::Error err = pool.Take(ctx, &lease)) return err;
  bson_t* cmd = BCON_NEW("ping", BCON_INT32(1));
  Bson reply;
  bson_error_t error;
  const bool ok = pool.Request(ctx, &error, [&] {
    return mongoc_client_command_simple(lease.get(), "admin", cmd, nullptr, reply.get(), &error);
  });
  bson_destroy(cmd);
  return ok ? base::Error() : FromMongoc(error, reply.get());
}

base::Error lifeCycle::Connect(types::ClientOpts* opts) {
  std::string connection_string = opts->ConnectionString;
  std::string database;
  if (flavor_ == Flavor::kOfficial) {
    urlInfo info;
    if (base::Error err = parseURL(opts->ConnectionString, &connection_string, &info)) return err;
    opts->ConnectionString = connection_string;
    database = info.db;
  }

  ClientSettings settings;
  // Only the text of the builder's error is kept; callers cannot reach the original error through
  // the returned one.
  if (base::Error err = mongoOptsBuilder(*opts, &settings)) return base::New(err.Message());
  if (flavor_ == Flavor::kLegacy) {
    const char* db = mongoc_uri_get_database(settings.uri.get());
    database = db != nullptr && *db != '\0' ? db : kLegacyDefaultDatabase;
  }
  std::shared_ptr<ClientPool> client;
  if (base::Error err = ClientPool::Open(settings, &client)) return err;
  // The ping has no deadline of its own beyond the client's time-outs.
  if (base::Error err = PingClient(base::Context(), *client)) {
    client->Close();
    return err;
  }

  std::shared_ptr<ClientPool> old;
  {
    // The old pool is only moved out here and is let go after the block, so that mu_ is not held
    // while it closes and its thread starts.
    std::lock_guard<std::mutex> lock(mu_);
    old = std::move(state_.client);
    state_ = Snapshot{std::move(client), connection_string, database};
  }
  if (old) DisconnectInBackground(std::move(old));
  return {};
}

// The snapshot keeps the pool alive through its own Close. The legacy flavor then drops the client
// and database but keeps connectionString, which DBType still reads; a second legacy Close finds
// no client and fails.
base::Error lifeCycle::Close() {
  Snapshot s = Current();
  if (!s.client) return base::New("closing a no connected database");
  s.client->Close();
  if (flavor_ == Flavor::kLegacy) {
    std::lock_guard<std::mutex> lock(mu_);
    state_.client.reset();
    state_.database.clear();
  }
  return {};
}

lifeCycle::Snapshot lifeCycle::Current() const {
  std::lock_guard<std::mutex> lock(mu_);
  return state_;
}

bool lifeCycle::IsCurrent(const std::shared_ptr<ClientPool>& client) const {
  std::lock_guard<std::mutex> lock(mu_);
  return state_.client == client;
}

// A Cosmos DB connection string decides without a request. Otherwise the server is sent
// "features", and only a failure whose reply carries code 303 means DocumentDB: a reply with code
// 59, a success, or no connection at all gives Mongo.
utils::DBType lifeCycle::DBType() {
  Snapshot s = Current();
  if (helper::IsCosmosDB(s.connectionString)) return utils::CosmosDB;
  if (!s.client) return utils::Mongo;
  ClientPool::Lease lease;
  if (s.client->Take(base::Context(), &lease)) return utils::Mongo;
  bson_t* cmd = BCON_NEW("features", BCON_INT32(1));
  Bson reply;
  bson_error_t error;
  const bool ok = s.client->Request(base::Context(), &error, [&] {
    return mongoc_client_command_simple(lease.get(), "admin", cmd, nullptr, reply.get(), &error);
  });
  bson_destroy(cmd);
  if (ok) return utils::Mongo;
  bson_iter_t it;
  if (bson_iter_init_find(&it, reply.get(), "code") && BSON_ITER_HOLDS_INT(&it) &&
      bson_iter_as_int64(&it) == 303) {
    return utils::DocumentDB;
  }
  return utils::Mongo;
}

}  // namespace norq::persistent::internal::driver::mongo
