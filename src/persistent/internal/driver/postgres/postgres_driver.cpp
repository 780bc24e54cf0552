/*
 * Opens a driver, checks records before their table is used, and answers ping and drop requests. A
 * new driver reaches the caller only once its connect step has succeeded. Query and Count, for
 * instance, pass their record through validateDBAndTable for a plain table name, then run on a
 * session that carries their context.
 */
#include "persistent/internal/driver/postgres/postgres_driver.h"

#include <utility>

#include "base/gofmt.h"
#include "persistent/internal/driver/postgres/query_values.h"
#include "sql/db.h"
#include "velmar/db.h"

namespace norq::persistent::internal::driver::postgres {

std::string idColumn(std::string_view key) {
  if (key == "_id") return "id";
  return std::string(key);
}

base::Error NewPostgresDriver(const types::ClientOpts* opts, std::shared_ptr<driver>* out) {
  out->reset();
  auto d = std::make_shared<driver>();
  if (base::Error err = d->Connect(opts)) return err;
  *out = std::move(d);
  return {};
}

base::Error driver::validateDBAndTable(const model::DBObject& record, std::string* table) const {
  if (!db()) return ErrorSessionClosed;
  if (record.IsNil()) return ErrorNilObject;
  *table = record.TableName();
  if (table->empty()) return ErrorEmptyTableName;
  // The ORM takes a name with a blank for raw SQL and one with a dot for
  // schema and table: only plain identifiers name a table here.
  std::string quoted;
  // Only the verdict is wanted: the quoted form is dropped and *table keeps the plain name.
  if (base::Error err = sanitizeIdentifier(*table, &quoted)) {
    return base::Errorf("invalid table name: %w", err);
  }
  return {};
}

velmar::DBPtr driver::session(const velmar::DBPtr& db, const Context& ctx) {
  velmar::Session s;
  s.Context = &ctx;
  return db->Session(s);
}

base::Error driver::Ping(const Context& ctx) {
  // Read once into a local, so the test and the use below concern the same handle even if Close
  // runs in between.
  velmar::DBPtr handle = db();
  if (!handle) return ErrorSessionClosed;
  std::shared_ptr<sql::DB> pool;
  if (base::Error err = handle->SQLDB(&pool)) {
    return base::Errorf("failed to get database connection: %w", err);
  }
  if (base::Error err = pool->PingContext(ctx))
    return base::Errorf("failed to ping database: %w", err);
  return {};
}

base::Error driver::DropDatabase(const Context&) {
  // Held from the open check to the close, so no other holder of the mutex can close the
  // connection between them.
  std::lock_guard lk(lifecycle_mu_);
  if (!db()) return ErrorSessionClosed;
  const std::string name = dbName();
  if (base::Error err = closeLocked()) return base::Errorf("failed to close connection: %w", err);
  return base::Errorf(
      "postgreSQL does not allow dropping the currently connected database. To drop the database "
      "'%s', connect to another database (like 'postgres') and execute: DROP DATABASE %s; ",
      name, name);
}

}  // namespace norq::persistent::internal::driver::postgres
