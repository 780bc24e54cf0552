/*
 * Turns registration records into an ordered list of handlers and runs that list on a statement.
 * Finishing a record with Register, Remove or Replace adds it to its processor and compiles the
 * whole chain again: records whose match condition fails are dropped, sortCallbacks orders the
 * rest by name, and the handlers land in fns. Execute first applies the scopes, fills in model,
 * destination and clause order, then calls the handlers in turn, traces the statement and resets
 * it. The handlers share nothing but the handle passed to them, so results and errors travel
 * through its statement and AddError.
 */
#include "velmar/callbacks.h"

#include <algorithm>
#include <set>

#include "base/gofmt.h"
#include "velmar/errors.h"
#include "velmar/statement.h"
#include "velmar/utils/utils.h"

namespace norq::velmar {

// Indexing creates the six entries; the accessors use at(), which throws for a name that is not in
// this list.
callbacks::callbacks(DB* db) {
  for (const char* name : {"create", "query", "update", "delete", "row", "raw"}) {
    processors[name].db = db;
  }
}

// The map is walked in name order, so with errors in both "create" and "update" the one of
// "create" is returned.
base::Error callbacks::Err() const {
  for (const auto& [name, p] : processors) {
    if (p.err) return p.err;
  }
  return {};
}

callback& callback::Before(std::string name) {
  before = std::move(name);
  return *this;
}

callback& callback::After(std::string name) {
  after = std::move(name);
  return *this;
}

// Needs a record owned by a shared_ptr, as pending() makes it. The record must be in callbacks
// before compile runs, because compile clears pending_, which may hold the last other reference to
// it.
base::Error callback::Register(std::string name, Handler fn) {
  this->name = std::move(name);
  handler = std::move(fn);
  processor->callbacks.push_back(shared_from_this());
  return processor->compile();
}

// Nothing is erased: a removal record is added, and sortCallbacks leaves out a name whose latest
// record is a removal. The name is logged first because it is moved from afterwards.
base::Error callback::Remove(std::string name) {
  processor->db->Config->Logger->Warn(
      base::Background(),
      base::Sprintf("removing callback `%s` from %s\n", name, utils::FileWithLineNum()));
  this->name = std::move(name);
  remove = true;
  processor->callbacks.push_back(shared_from_this());
  return processor->compile();
}

// The older record of the name stays and still takes part in the ordering, while the handler comes
// from the latest one. With A, B and then a replacement of A, the chain is the new A followed by
// B.
base::Error callback::Replace(std::string name, Handler fn) {
  processor->db->Config->Logger->Info(
      base::Background(),
      base::Sprintf("replacing callback `%s` from %s\n", name, utils::FileWithLineNum()));
  this->name = std::move(name);
  handler = std::move(fn);
  replace = true;
  processor->callbacks.push_back(shared_from_this());
  return processor->compile();
}

// The returned reference lives as long as pending_ holds the record or it has reached callbacks.
// Any compile of this processor empties pending_, so finish one chained registration before
// starting the next.
callback& processor::pending() {
  auto c = std::make_shared<callback>();
  c->processor = this;
  pending_.push_back(c);
  return *c;
}

callback& processor::Before(std::string name) { return pending().Before(std::move(name)); }

callback& processor::After(std::string name) { return pending().After(std::move(name)); }

callback& processor::Match(MatchFunc fc) {
  callback& c = pending();
  c.match = std::move(fc);
  return c;
}

base::Error processor::Register(std::string name, Handler fn) {
  return pending().Register(std::move(name), std::move(fn));
}

base::Error processor::Remove(std::string name) { return pending().Remove(std::move(name)); }

base::Error processor::Replace(std::string name, Handler fn) {
  return pending().Replace(std::move(name), std::move(fn));
}

// Searches from the newest record, so a replacement is found before the handler it replaced.
// Removals are stepped over and do not end the search. The pointer leads into the record and is
// good only while callbacks keeps that record.
const Handler* processor::Get(const std::string& name) const {
  for (auto it = callbacks.rbegin(); it != callbacks.rend(); ++it) {
    if ((*it)->name == name && !(*it)->remove) return &(*it)->handler;
  }
  return nullptr;
}

base::Error processor::compile() {
  pending_.clear();
  std::vector<std::shared_ptr<callback>> kept;
  for (auto& c : callbacks) {
    // A record whose condition is false is dropped for good, since the kept list replaces
    // callbacks; later compiles do not ask it again.
    if (!c->match || c->match(*db)) kept.push_back(c);
  }
  callbacks = kept;
  // On a conflict fns is left empty and err is set; Execute reports that err on every run.
  err = sortCallbacks(callbacks, &fns);
  if (err) {
    db->Config->Logger->Error(base::Background(),
                              base::Sprintf("Got error when compile callbacks, got %v", err));
  }
  return err;
}

int getRIndex(const std::vector<std::string>& list, const std::string& s) {
  for (int i = static_cast<int>(list.size()) - 1; i >= 0; i--) {
    if (list[i] == s) return i;
  }
  return -1;
}

namespace {

// Builds an order of names, not of records: names_ runs parallel to cs_, and sorted_ holds a name
// once however many records share it. Placing a record can write constraints into other records,
// and these stay there for the next compile.
class Sorter {
 public:
  explicit Sorter(std::vector<callback*> cs) : cs_(std::move(cs)) {
    for (callback* c : cs_) names_.push_back(c->name);
  }

  const std::vector<std::string>& names() const { return names_; }
  const std::vector<std::string>& sorted() const { return sorted_; }
  callback* latest(const std::string& name) const {
    int idx = getRIndex(names_, name);
    return idx < 0 ? nullptr : cs_[idx];
  }

  base::Error place(callback* c) {
    // Constraints that keep sending placement round the same records
    // without placing them are a cycle.
    if (!visiting_.insert(c).second) {
      // With A after B and B after A, placing A places B first, which asks for A again while A is
      // still in visiting_, and that ends here.
      return base::Errorf("callback ordering cycle through %s", c->name);
    }
    base::Error err = placeOnce(c);
    visiting_.erase(c);
    return err;
  }

 private:
  base::Error placeOnce(callback* c) {
    if (!c->before.empty()) {
      int sortedIdx = getRIndex(sorted_, c->before);
      if (c->before == "*" && !sorted_.empty()) {
        if (getRIndex(sorted_, c->name) == -1) sorted_.insert(sorted_.begin(), c->name);
      } else if (sortedIdx != -1) {
        int curIdx = getRIndex(sorted_, c->name);
        if (curIdx == -1) {
          // Goes directly in front of its target: with x, y sorted, c before y gives x, c, y.
          sorted_.insert(sorted_.begin() + sortedIdx, c->name);
        } else if (curIdx > sortedIdx) {
          return base::Errorf("conflicting callback %s with before %s", c->name, c->before);
        }
      } else if (callback* b = latest(c->before)) {
        // The target is not placed yet, so the constraint is turned round and left on it: it will
        // go after c when its own turn comes.
        b->after = c->name;
      }
    }
    if (!c->after.empty()) {
      int sortedIdx = getRIndex(sorted_, c->after);
      if (c->after == "*" && !sorted_.empty()) {
        if (getRIndex(sorted_, c->name) == -1) sorted_.push_back(c->name);
      } else if (sortedIdx != -1) {
        int curIdx = getRIndex(sorted_, c->name);
        if (curIdx == -1) {
          // Goes to the end, not directly behind its target: with a, b sorted, c after a gives a,
          // b, c.
          sorted_.push_back(c->name);
        } else if (curIdx < sortedIdx) {
          // Go's message says "before" for this case too.
          return base::Errorf("conflicting callback %s with before %s", c->name, c->after);
        }
      } else if (callback* a = latest(c->after)) {
        if (a->before.empty()) a->before = c->name;
        if (base::Error err = place(a)) return err;
        // The target now has its place, so a second pass finds it. It must be placeOnce, because c
        // is still in visiting_ and place would report a cycle.
        if (base::Error err = placeOnce(c)) return err;
      }
    }
    // Records without constraints, or whose target is unknown or still to come, keep their
    // registration order.
    if (getRIndex(sorted_, c->name) == -1) sorted_.push_back(c->name);
    return {};
  }

  std::vector<callback*> cs_;
  std::vector<std::string> names_;
  std::vector<std::string> sorted_;
  std::set<callback*> visiting_;
};

// The statement as its trace shows it. Bind values can hold secrets (API
// definitions, sessions, the raw requests of analytics records), so they
// are written in only at Info, where the operator asked for every
// statement; the error and slow-statement lines of the quieter levels
// carry the placeholders.
std::string TracedSQL(const DB& db) {
  const velmar::Statement& s = *db.Statement;
  if (db.Config->Logger->Level() < logger::Info) return s.SQL;
  return db.Config->Dialector->Explain(s.SQL, s.Vars);
}

}  // namespace

base::Error sortCallbacks(const std::vector<std::shared_ptr<callback>>& records,
                          std::vector<Handler>* out) {
  out->clear();
  std::vector<callback*> cs;
  for (const auto& c : records) cs.push_back(c.get());
  // Records tied to "*" go last, in their own order, because "first" and "last" mean something
  // only once the other names are in sorted_.
  std::stable_partition(cs.begin(), cs.end(),
                        [](const callback* c) { return c->before != "*" && c->after != "*"; });

  std::vector<std::string> seen;
  for (callback* c : cs) {
    int idx = getRIndex(seen, c->name);
    // Two plain records of one name are reported but allowed; the later handler is used. The index
    // found in seen is valid for cs, as both grow in step.
    if (idx > -1 && !c->replace && !c->remove && !cs[idx]->remove) {
      c->processor->db->Config->Logger->Warn(
          base::Background(),
          base::Sprintf("duplicated callback `%s` from %s\n", c->name, utils::FileWithLineNum()));
    }
    seen.push_back(c->name);
  }

  Sorter sorter(cs);
  for (callback* c : cs) {
    if (base::Error err = sorter.place(c)) return err;
  }
  // Runs after every record is placed, so a conflict leaves out empty instead of half filled.
  for (const std::string& name : sorter.sorted()) {
    callback* c = sorter.latest(name);
    if (!c->remove) out->push_back(c->handler);
  }
  return {};
}

// The list is taken out before it runs, so scopes added by a scope collect for the next pass. A
// scope may return another handle, and the next one gets that handle.
DBPtr applyScopes(DBPtr db) {
  while (!db->Statement->scopes.empty()) {
    auto scopes = std::move(db->Statement->scopes);
    db->Statement->scopes.clear();
    for (auto& scope : scopes) db = scope(db);
  }
  return db;
}

DBPtr processor::Execute(DBPtr db) {
  db = applyScopes(std::move(db));
  base::Time begin = base::Time::Now();
  velmar::Statement& stmt = *db->Statement;
  bool resetBuildClauses = false;
  // The default order is only lent to this run and cleared at the end, so a later operation of
  // another kind on the same statement takes its own.
  if (stmt.BuildClauses.empty()) {
    stmt.BuildClauses = Clauses;
    resetBuildClauses = true;
  }

  if (stmt.Model.IsNil()) {
    stmt.Model = stmt.Dest;
  } else if (stmt.Dest.IsNil()) {
    stmt.Dest = stmt.Model;
  }

  if (!stmt.Model.IsNil()) {
    const reflect::Dynamic* model = stmt.Model.AsDynamic();
    base::Error err = stmt.Parse(model ? model->Type() : nullptr);
    if (err) {
      // A target that is no model is accepted when a table, table expression or SQL text already
      // says what to run on.
      if (!base::Is(err, schema::ErrUnsupportedDataType)) {
        db->AddError(err);
      } else if (stmt.Table.empty() && !stmt.TableExpr && stmt.SQL.empty()) {
        db->AddError(base::Errorf(
            "%w: Table not set, please set it like: db.Model(&user) or db.Table(\"users\")", err));
      }
    }
  }

  if (!stmt.Dest.IsNil()) {
    if (base::Error err = ResolveReflectValue(stmt.Dest, true, &stmt.ReflectValue)) {
      db->AddError(err);
    }
  }

  // A chain that failed to compile would run nothing and report success.
  if (err) db->AddError(err);
  // An earlier error does not stop the loop; a step that must not run after one checks db.Error
  // itself.
  for (const Handler& f : fns) f(*db);

  DB& ran = *db;
  // Must come before the reset below, because the function passed in reads SQL and Vars from the
  // statement.
  db->Config->Logger->Trace(
      stmt.Context, begin, [&ran]() { return std::make_pair(TracedSQL(ran), ran.RowsAffected); },
      db->Error);

  // A dry run keeps SQL and Vars for the caller to read.
  if (!db->Config->DryRun) {
    stmt.SQL.clear();
    stmt.Vars.clear();
  }
  if (resetBuildClauses) stmt.BuildClauses.clear();
  return db;
}

}  // namespace norq::velmar
