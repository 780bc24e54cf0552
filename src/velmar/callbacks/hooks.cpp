/*
 * Runs the model's hook operations before and after the database steps of one call. Each public
 * step passes an ordered list of hooks to RunHooks, which checks the schema's flags before doing
 * any work and then lets callMethod walk the target: the whole value first, then its elements or
 * the record. The function given to callMethod finds each hook by its number, and errors are added
 * to the call's DB.
 */
#include "velmar/callbacks/hooks.h"

#include <initializer_list>

#include "velmar/statement.h"
#include "velmar/utils/capabilities.h"

namespace norq::velmar::steps {

namespace {

// Bit positions of the hooks in the registered capabilities.
enum Hook {
  kBeforeCreate,
  kAfterCreate,
  kBeforeUpdate,
  kAfterUpdate,
  kBeforeSave,
  kAfterSave,
  kBeforeDelete,
  kAfterDelete,
  kAfterFind
};

// Indexed by Hook, so its order must match the enum's. The same number also indexes hook_fns, so a
// new hook must take the same position in every one of them.
bool schema::Schema::*const kFlags[] = {
    &schema::Schema::BeforeCreate, &schema::Schema::AfterCreate, &schema::Schema::BeforeUpdate,
    &schema::Schema::AfterUpdate,  &schema::Schema::BeforeSave,  &schema::Schema::AfterSave,
    &schema::Schema::BeforeDelete, &schema::Schema::AfterDelete, &schema::Schema::AfterFind,
};

// Runs the hooks of one step, in order, on every value that has them.
void RunHooks(DB& db, std::initializer_list<Hook> hooks) {
  if (db.Error) return;
  Statement& stmt = *db.Statement;
  if (!stmt.Schema || stmt.SkipHooks) return;
  bool any = false;
  for (Hook h : hooks) any = any || stmt.Schema.get()->*kFlags[h];
  if (!any) return;
  std::vector<Hook> list(hooks);
  callMethod(db, [&db, &stmt, list](Ref value, DB& tx) {
    const utils::Capabilities* caps = utils::CapabilitiesOf(*value.type);
    bool called = false;
    for (Hook h : list) {
      if (!(stmt.Schema.get()->*kFlags[h]) || caps == nullptr || caps->hook_fns[h] == nullptr) {
        continue;
      }
      called = true;
      // An error does not end the loop: with {kBeforeSave, kBeforeCreate} both hooks run and both
      // errors are added.
      db.AddError(caps->hook_fns[h](value.addr, tx));
    }
    return called;
  });
}

}  // namespace

void callMethod(DB& db, const std::function<bool(Ref value, DB& tx)>& visit) {
  Statement& stmt = *db.Statement;
  velmar::Session s;
  s.NewDB = true;
  DBPtr tx = db.Session(s);
  Ref target{stmt.ReflectValue.Type, stmt.ReflectValue.Addr};
  if (!target.valid()) return;
  if (visit(target, *tx)) return;
  if (IsList(target.type)) {
    stmt.CurDestIndex = 0;
    for (size_t i = 0; i < Len(target); i++) {
      // A nil element has no record to hand to a hook; it is passed over.
      Ref e = Deref(At(target, i));
      if (e.valid()) visit(e, *tx);
      // Also advances past a nil element, so the index stays the element's true position in the
      // list.
      stmt.CurDestIndex++;
    }
  } else if (IsRecord(target.type)) {
    visit(target, *tx);
  }
}

void BeforeCreate(DB& db) { RunHooks(db, {kBeforeSave, kBeforeCreate}); }
void AfterCreate(DB& db) { RunHooks(db, {kAfterSave, kAfterCreate}); }
void BeforeUpdate(DB& db) { RunHooks(db, {kBeforeSave, kBeforeUpdate}); }
void AfterUpdate(DB& db) { RunHooks(db, {kAfterSave, kAfterUpdate}); }
void BeforeDelete(DB& db) { RunHooks(db, {kBeforeDelete}); }
void AfterDelete(DB& db) { RunHooks(db, {kAfterDelete}); }

void AfterQuery(DB& db) {
  if (db.RowsAffected > 0) RunHooks(db, {kAfterFind});
}

}  // namespace norq::velmar::steps
