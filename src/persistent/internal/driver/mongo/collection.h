// Collection: one operation's handle on a collection of the current
// database: the leased client, the collection, the checks that come before
// it is used, and the operation's context, whose deadline bounds each of its
// requests (Request).
//
// Collection names reach the server from records and, through the
// analytics writers, from names built out of gateway-supplied values, so a
// name that MongoDB would read as something else (empty, with "$" or a NUL
// byte, or in the "system." namespace) is refused here.
//
// Thread-safety: belongs to the operation that made it.
#pragma once

#include <mongoc/mongoc.h>

#include <memory>
#include <string>
#include <utility>

#include "base/context.h"
#include "base/error.h"
#include "persistent/internal/driver/mongo/client_pool.h"
#include "persistent/internal/driver/mongo/life_cycle.h"

namespace norq::persistent::internal::driver::mongo {

// Refuses names the server would take for something else.
base::Error ValidateCollectionName(const std::string& name);

class Collection {
 public:
  // Checks ctx, the database and the name, and leases a client (waiting
  // for one no longer than ctx allows).
  base::Error Open(const base::Context& ctx, const lifeCycle::Snapshot& s, const std::string& name);
  // A database-level handle only (no collection).
  base::Error OpenDatabase(const base::Context& ctx, const lifeCycle::Snapshot& s);
  ~Collection();

  // Each request of the operation: ClientPool::Request with its context.
  template <class Call>
  bool Request(bson_error_t* error, Call&& call) const {
    return pool_->Request(ctx_, error, std::forward<Call>(call));
  }
  const base::Context& ctx() const { return ctx_; }
  mongoc_client_t* client() const { return lease_.get(); }
  mongoc_collection_t* get() const { return coll_; }
  mongoc_database_t* db() const { return db_; }
  const std::string& name() const { return name_; }

 private:
  base::Context ctx_;
  std::shared_ptr<ClientPool> pool_;
  ClientPool::Lease lease_;
  mongoc_database_t* db_ = nullptr;
  mongoc_collection_t* coll_ = nullptr;
  std::string name_;
};

}  // namespace norq::persistent::internal::driver::mongo
