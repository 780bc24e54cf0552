// ClientPool: one libmongoc client pool, the official driver's "client".
// A libmongoc client is not thread-safe, so every operation leases one from
// the pool for its duration and hands it back.
//
// Thread-safety: Lease may be called from any thread; a leased client
// belongs to its Lease. The pool is destroyed when the last reference to it
// goes, so operations that took it before a reconnection finish on it.
#pragma once

#include <mongoc/mongoc.h>

#include <atomic>
#include <memory>

#include "base/error.h"
#include "persistent/internal/driver/mongo/client_options.h"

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
  // use.
  base::Error Take(Lease* out);
  // Later leases fail; clients in use finish their work.
  void Close() { closed_ = true; }

 private:
  ClientPool() = default;
  mongoc_client_pool_t* pool_ = nullptr;
  std::atomic<bool> closed_{false};
};

}  // namespace norq::persistent::internal::driver::mongo
