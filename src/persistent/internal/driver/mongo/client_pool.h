// ClientPool: one libmongoc client pool, the official driver's "client".
// A libmongoc client is not thread-safe, so every operation leases one from
// the pool for its duration and hands it back.
//
// The library waits for a pooled client, and for a server to send a request
// to, as long as its own settings say, whatever the caller has left. So a
// caller's deadline is honoured here. A lease is waited for only until it.
// The pool's own server-selection time-out is a short slice, and Request
// selects again, slice after slice, while the caller's deadline and the
// selection time-out the options ask for both allow: a request waits for a
// server no longer than either. Leased clients connect through the
// deadline-aware transport of round_trip.h, which bounds the rest.
//
// Thread-safety: Take and Request may be called from any thread; a leased
// client belongs to its Lease. The pool is destroyed when the last
// reference to it goes, so operations that took it before a reconnection
// finish on it.
#pragma once

#include <mongoc/mongoc.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "base/context.h"
#include "base/error.h"
#include "persistent/internal/driver/mongo/client_options.h"
#include "persistent/internal/driver/mongo/context_wait.h"
#include "persistent/internal/driver/mongo/round_trip.h"

namespace norq::persistent::internal::driver::mongo {

class ClientPool {
 public:
  class Lease {
   public:
    Lease() = default;
    Lease(ClientPool* pool, mongoc_client_t* client) : pool_(pool), client_(client) {}
    Lease(Lease&& o) noexcept : pool_(o.pool_), client_(o.client_) { o.client_ = nullptr; }
    Lease& operator=(Lease&& o) noexcept;
    Lease(const Lease&) = delete;
    ~Lease();
    mongoc_client_t* get() const { return client_; }

   private:
    ClientPool* pool_ = nullptr;
    mongoc_client_t* client_ = nullptr;
  };

  // A pool for the settings; nothing is connected until the first lease
  // runs a command.
  static base::Error Open(const ClientSettings& settings, std::shared_ptr<ClientPool>* out);
  ~ClientPool();
  ClientPool(const ClientPool&) = delete;
  ClientPool& operator=(const ClientPool&) = delete;

  // A client, or an error once the pool is closed ("client is
  // disconnected", the Go client's text). Waits while every client is in
  // use, until ctx ends (its error then).
  base::Error Take(const base::Context& ctx, Lease* out);
  // Runs one request of an operation on a client of this pool: call()
  // makes the library call and gives its success, filling *error on
  // failure. It runs in a RoundTrip, and again while it failed only for
  // want of a server and neither ctx nor the selection time-out has run
  // out. A request fails for want of a server before anything is sent (the
  // library's own retries are off, client_options.h), so trying again
  // repeats nothing.
  template <class Call>
  bool Request(const base::Context& ctx, bson_error_t* error, Call&& call) const;
  // Later leases fail; clients in use finish their work.
  void Close() { closed_ = true; }

  // Pools made, and pools not yet destroyed, in this process: what a
  // reconnection costs, for tests and diagnostics.
  static int64_t Opened();
  static int64_t Alive();

 private:
  ClientPool() = default;
  // Whether a request that failed for want of a server at start may select
  // again.
  bool SelectAgain(const base::Context& ctx, const bson_error_t& error,
                   std::chrono::steady_clock::time_point start) const;

  mongoc_client_pool_t* pool_ = nullptr;
  std::atomic<bool> closed_{false};
  // The server-selection time-out the options ask for.
  std::chrono::milliseconds selection_timeout_{0};
};

template <class Call>
bool ClientPool::Request(const base::Context& ctx, bson_error_t* error, Call&& call) const {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    bool ok;
    {
      RoundTrip trip(ctx);
      ok = call();
    }
    if (ok || !SelectAgain(ctx, *error, start)) return ok;
  }
}

}  // namespace norq::persistent::internal::driver::mongo
