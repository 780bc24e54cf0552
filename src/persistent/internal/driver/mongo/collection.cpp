/*
 * Opens one operation's handle in steps: check the name, check the context and session, lease a
 * client, then make the database and collection handles from it. A failed step returns at once,
 * and the destructor releases whatever was made so far.
 */
#include "persistent/internal/driver/mongo/collection.h"

#include "base/gofmt.h"

namespace norq::persistent::internal::driver::mongo {

base::Error ValidateCollectionName(const std::string& name) {
  // Only the prefix "system." is refused; "systems" passes.
  if (name.empty() || name.find('$') != std::string::npos || name.find('\0') != std::string::npos ||
      name.starts_with("system.")) {
    return base::Errorf("invalid collection name: %q", name);
  }
  return {};
}

base::Error Collection::OpenDatabase(const base::Context& ctx, const lifeCycle::Snapshot& s) {
  if (base::Error err = ctx.Err()) return err;
  if (!s.client) return base::New("session closed");
  if (s.database.empty()) return base::New("database name cannot be empty");
  ctx_ = ctx;
  pool_ = s.client;
  if (base::Error err = pool_->Take(ctx, &lease_)) return err;
  db_ = mongoc_client_get_database(lease_.get(), s.database.c_str());
  return {};
}

base::Error Collection::Open(const base::Context& ctx, const lifeCycle::Snapshot& s,
                             const std::string& name) {
  // Checked first, so a bad name never takes a client from the pool.
  if (base::Error err = ValidateCollectionName(name)) return err;
  if (base::Error err = OpenDatabase(ctx, s)) return err;
  name_ = name;
  coll_ = mongoc_database_get_collection(db_, name.c_str());
  return {};
}

Collection::~Collection() {
  // These handles use the leased client, so they go first; lease_ returns it afterwards, when the
  // members are destroyed, and pool_ goes after lease_.
  if (coll_ != nullptr) mongoc_collection_destroy(coll_);
  if (db_ != nullptr) mongoc_database_destroy(db_);
}

}  // namespace norq::persistent::internal::driver::mongo
