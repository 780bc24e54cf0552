/*
 * Wires the default steps into a handle's callback registry, one processor after another. The
 * clause lists are settled first, because each processor takes its copy of them at the end of its
 * block. The create, update and delete chains are bracketed by a transaction begin and a commit or
 * rollback, with the hooks and association steps registered between them. The query, row and raw
 * processors get no transaction steps and share the query clause list.
 */
#include "velmar/callbacks/callbacks.h"

#include "velmar/callbacks.h"
#include "velmar/callbacks/associations.h"
#include "velmar/callbacks/create.h"
#include "velmar/callbacks/delete.h"
#include "velmar/callbacks/hooks.h"
#include "velmar/callbacks/preload.h"
#include "velmar/callbacks/query.h"
#include "velmar/callbacks/raw.h"
#include "velmar/callbacks/row.h"
#include "velmar/callbacks/transaction.h"
#include "velmar/callbacks/update.h"

namespace norq::velmar::steps {

// RETURNING is absent because CreateWithReturning writes it straight onto the statement after the
// build. These constants have external linkage only through the extern declarations in
// callbacks.h, since a namespace-scope const is otherwise local to its source file.
const std::vector<std::string> createClauses = {"INSERT", "VALUES", "ON CONFLICT"};
const std::vector<std::string> queryClauses = {"SELECT",   "FROM",  "WHERE", "GROUP BY",
                                               "ORDER BY", "LIMIT", "FOR"};
const std::vector<std::string> updateClauses = {"UPDATE", "SET", "WHERE"};
const std::vector<std::string> deleteClauses = {"DELETE", "FROM", "WHERE"};

void RegisterDefaultCallbacks(DB& db, Config& config) {
  // Evaluated against the handle being opened each time a chain compiles.
  MatchFunc enableTransaction = [](DB& root) { return !root.Config->SkipDefaultTransaction; };

  // Only an empty list is replaced. A dialect that sets one must give it in full, because nothing
  // is merged in: a CreateClauses of just "INSERT" and "VALUES" stays without "ON CONFLICT".
  if (config.CreateClauses.empty()) config.CreateClauses = createClauses;
  if (config.QueryClauses.empty()) config.QueryClauses = queryClauses;
  if (config.DeleteClauses.empty()) config.DeleteClauses = deleteClauses;
  if (config.UpdateClauses.empty()) config.UpdateClauses = updateClauses;

  // A handle made without Open (NewHandle) has no registry yet.
  if (!db.Config->callbacks) db.Config->callbacks = std::make_shared<velmar::callbacks>(&db);
  velmar::callbacks& registry = db.Callback();

  processor& create = registry.Create();
  // The same match guards this step and the commit or rollback below, so both are in the chain or
  // both are out of it.
  create.Match(enableTransaction).Register("velmar:begin_transaction", BeginTransaction);
  create.Register("velmar:before_create", BeforeCreate);
  create.Register("velmar:save_before_associations", SaveBeforeAssociations(true));
  // Both variants take the same step name, so steps placed relative to "velmar:create" need not
  // know which one the dialect uses.
  if (config.WithReturning) {
    create.Register("velmar:create", CreateWithReturning);
  } else {
    create.Register("velmar:create", Create(config));
  }
  create.Register("velmar:save_after_associations", SaveAfterAssociations(true));
  create.Register("velmar:after_create", AfterCreate);
  create.Match(enableTransaction)
      .Register("velmar:commit_or_rollback_transaction", CommitOrRollbackTransaction);
  create.Clauses = config.CreateClauses;

  processor& query = registry.Query();
  query.Register("velmar:query", Query);
  query.Register("velmar:preload", Preload);
  query.Register("velmar:after_query", AfterQuery);
  query.Clauses = config.QueryClauses;

  processor& del = registry.Delete();
  del.Match(enableTransaction).Register("velmar:begin_transaction", BeginTransaction);
  del.Register("velmar:before_delete", BeforeDelete);
  del.Register("velmar:delete_before_associations", DeleteBeforeAssociations);
  del.Register("velmar:delete", Delete);
  del.Register("velmar:after_delete", AfterDelete);
  del.Match(enableTransaction)
      .Register("velmar:commit_or_rollback_transaction", CommitOrRollbackTransaction);
  del.Clauses = config.DeleteClauses;

  processor& update = registry.Update();
  update.Match(enableTransaction).Register("velmar:begin_transaction", BeginTransaction);
  // Registered ahead of the before-update hook and the association step, so that both find the
  // reflect value set up.
  update.Register("velmar:setup_reflect_value", SetupUpdateReflectValue);
  update.Register("velmar:before_update", BeforeUpdate);
  update.Register("velmar:save_before_associations", SaveBeforeAssociations(false));
  update.Register("velmar:update", Update);
  update.Register("velmar:save_after_associations", SaveAfterAssociations(false));
  update.Register("velmar:after_update", AfterUpdate);
  update.Match(enableTransaction)
      .Register("velmar:commit_or_rollback_transaction", CommitOrRollbackTransaction);
  update.Clauses = config.UpdateClauses;

  registry.Row().Register("velmar:row", RowQuery);
  registry.Row().Clauses = config.QueryClauses;

  registry.Raw().Register("velmar:raw", RawExec);
  registry.Raw().Clauses = config.QueryClauses;
}

}  // namespace norq::velmar::steps
