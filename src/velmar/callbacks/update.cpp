/*
 * Turns a statement's destination into an UPDATE and runs it. SetupUpdateReflectValue points the
 * statement at the model's storage; Update then adds the schema's clauses, takes the SET clause
 * from the caller or from ConvertToAssignments, builds the text and executes it unless this is a
 * dry run. That storage has two uses: its keys become WHERE conditions and new values are copied
 * back into it, so the setup has to come first when destination and model differ. Errors are kept
 * on the DB, and both steps return at once if one is already there.
 */
#include "velmar/callbacks/update.h"

#include "velmar/callbacks/values.h"
#include "velmar/errors.h"
#include "velmar/statement.h"

namespace norq::velmar::steps {

namespace {

// Whether two values are the same value: the same type and storage.
bool SameValue(const clause::Value& a, const clause::Value& b) {
  const reflect::Dynamic* da = a.AsDynamic();
  const reflect::Dynamic* db = b.AsDynamic();
  // Without a described value on both sides there is no storage to compare, so the two match only
  // if both are nil.
  if (da == nullptr || db == nullptr) return a.IsNil() && b.IsNil();
  return da->Type() == db->Type() && da->Value() == db->Value();
}

// An explicit entry decides; a name without one is taken unless the selection is restricted. With
// {age: true} and restricted set, age passes and name does not.
bool Selected(const std::map<std::string, bool>& sel, bool restricted, const std::string& name) {
  auto it = sel.find(name);
  return it != sel.end() ? it->second : !restricted;
}

// The clock reading in the unit of an automatic update-time field.
clause::Value TimeValue(const schema::Field& f, const base::Time& now) {
  if (f.AutoUpdateTime == schema::UnixNanosecond) return now.UnixNano();
  if (f.AutoUpdateTime == schema::UnixMillisecond) return now.UnixNano() / 1000000;
  // The units are tested first, so a time value is passed on only for a field with neither unit.
  // What remains gets whole seconds.
  if (f.VELMARDataType == schema::Time) return now;
  return now.Unix();
}

}  // namespace

void SetupUpdateReflectValue(DB& db) {
  if (db.Error) return;
  Statement& stmt = *db.Statement;
  if (!stmt.Schema) return;
  // Destination and model are one value here, so the statement already refers to the right
  // storage.
  if (stmt.ReflectValue.IsValid() && SameValue(stmt.Dest, stmt.Model)) return;
  ReflectValue rv;
  if (ResolveReflectValue(stmt.Model, false, &rv)) return;
  stmt.ReflectValue = rv;
  if (const Object* m = AsMap(stmt.Dest)) {
    if (!rv.IsValid() || !IsRecord(rv.Type)) return;
    // A map may carry a belongs-to relation under its name. It is set on the model when that is a
    // single record; a list is left alone.
    for (const auto& rel : stmt.Schema->Relationships.BelongsTo) {
      auto it = m->find(rel->Name);
      if (it != m->end()) (void)rel->Field->Set(rv.Addr, it->second);
    }
  }
}

void Update(DB& db) {
  if (db.Error) return;
  Statement& stmt = *db.Statement;
  if (stmt.Schema && !stmt.Unscoped) {
    for (const auto& c : stmt.Schema->UpdateClauses) stmt.AddClause(c);
  }
  // Text that is already present is kept and not rebuilt, but it still passes the WHERE guard
  // below.
  if (stmt.SQL.empty()) {
    stmt.SQL.reserve(180);
    stmt.AddClauseIfNotExists(std::make_shared<clause::Update>());
    // Assignments given through Clauses (expressions among them, which an
    // update map cannot hold) stand as they are; otherwise the
    // destination's values become the assignments.
    auto given = stmt.Clauses.find("SET");
    if (given == stmt.Clauses.end() || !given->second.Expression) {
      clause::Set set = ConvertToAssignments(stmt);
      // With nothing to assign, no text is built and nothing is executed.
      if (set.empty()) return;
      stmt.AddClause(std::make_shared<clause::Set>(std::move(set)));
    }
    stmt.Build(stmt.BuildClauses);
  }
  // This must follow ConvertToAssignments, which may add the key conditions, and precede the
  // dry-run return, so that a dry run reports the error too.
  if (stmt.Clauses.find("WHERE") == stmt.Clauses.end() && !db.Config->AllowGlobalUpdate) {
    db.AddError(ErrMissingWhereClause);
    return;
  }
  if (db.Config->DryRun || db.Error) return;
  sql::Result result;
  if (base::Error err = Exec(stmt, &result)) {
    db.AddError(err);
  } else {
    db.RowsAffected = result.RowsAffected();
  }
}

// Has two effects besides the returned set: it adds key conditions to the statement and writes the
// new values into the model's storage.
clause::Set ConvertToAssignments(Statement& stmt) {
  clause::Set set;
  DB& db = *stmt.DB;
  const schema::Schema* s = stmt.Schema.get();
  auto [sel, restricted] = stmt.SelectAndOmitColumns(false, true);
  Ref target{stmt.ReflectValue.Type, stmt.ReflectValue.Addr};
  // The target is the caller's own storage, so it can always be written.
  auto copyBack = [&](const schema::Field& f, const clause::Value& v) {
    if (IsList(target.type)) {
      for (size_t i = 0; i < Len(target); i++) {
        Ref e = Deref(At(target, i));
        if (IsRecord(e.type)) (void)f.Set(e.addr, v);
      }
    } else if (IsRecord(target.type)) {
      (void)f.Set(target.addr, v);
    }
  };

  // If destination and model are the same record, the field loop further down adds the key
  // conditions, so they are skipped here to avoid adding them twice.
  bool destIsModel = SameValue(stmt.Dest, stmt.Model);
  if (s != nullptr && !destIsModel) {
    if (IsList(target.type)) {
      std::vector<clause::ExprPtr> ors;
      for (size_t i = 0; i < Len(target); i++) {
        Ref e = Deref(At(target, i));
        if (!IsRecord(e.type)) continue;
        std::vector<clause::ExprPtr> eqs;
        bool any = false;
        for (schema::Field* f : s->PrimaryFields) {
          auto [v, zero] = f->ValueOf(e.addr);
          any = any || !zero;
          eqs.push_back(std::make_shared<clause::Eq>(Col("", f->DBName), v));
        }
        // A record is dropped only if all its key columns are zero. Keys 1, 0 and 2 give id = 1 OR
        // id = 2.
        if (!any) continue;
        if (eqs.size() == 1) {
          ors.push_back(eqs[0]);
        } else {
          // The columns of one record's key must hold together, so they are grouped before being
          // joined with OR to the other records.
          auto a = std::make_shared<clause::AndConditions>();
          a->Exprs = std::move(eqs);
          ors.push_back(a);
        }
      }
      // No element with a key adds no condition: the WHERE guard decides.
      if (!ors.empty()) {
        auto o = std::make_shared<clause::OrConditions>();
        o->Exprs = std::move(ors);
        stmt.AddClause(std::make_shared<clause::Where>(std::vector<clause::ExprPtr>{o}));
      }
    } else if (IsRecord(target.type)) {
      for (schema::Field* f : s->PrimaryFields) {
        auto [v, zero] = f->ValueOf(target.addr);
        if (zero) continue;
        stmt.AddClause(std::make_shared<clause::Where>(
            std::vector<clause::ExprPtr>{std::make_shared<clause::Eq>(Col("", f->DBName), v)}));
      }
    }
  }

  if (const Object* m = AsMap(stmt.Dest)) {
    set.reserve(m->size());
    for (const auto& [key, raw] : *m) {
      // An update map holds described values only, so no value here is a
      // sub-query handle to wrap.
      clause::Value value = raw;
      schema::Field* f = s ? s->LookUpField(key) : nullptr;
      if (f != nullptr) {
        // A field without a column is copied into the model but gets no assignment.
        if (!f->DBName.empty()) {
          if (Selected(sel, restricted, f->DBName)) {
            set.push_back(clause::Assignment{Col("", f->DBName), value});
            copyBack(*f, raw);
          }
        } else if (Selected(sel, restricted, f->Name)) {
          copyBack(*f, raw);
        }
        continue;
      }
      // The key matches no field, or there is no schema, so it is used as the column name as it
      // stands.
      if (Selected(sel, restricted, key)) {
        set.push_back(clause::Assignment{Col("", key), value});
      }
    }
    if (!stmt.SkipHooks && s != nullptr) {
      for (const std::string& name : s->DBNames) {
        schema::Field* f = s->FieldsByDBName.at(name);
        if (f->AutoUpdateTime == 0) continue;
        auto byName = m->find(f->Name);
        auto byColumn = m->find(f->DBName);
        // A non-nil value under either the field name or the column name keeps the automatic time
        // out, so the column is not assigned twice.
        bool given = (byName != m->end() && !byName->second.IsNil()) ||
                     (byColumn != m->end() && !byColumn->second.IsNil());
        auto it = sel.find(f->DBName);
        // Only an explicit omission stops the time; a restricted selection that does not mention
        // the column still gets it.
        if (given || (it != sel.end() && !it->second)) continue;
        base::Time now = db.Config->NowFunc();
        copyBack(*f, reflect::Dynamic::Of(now));
        set.push_back(clause::Assignment{Col("", f->DBName), TimeValue(*f, now)});
      }
    }
    return set;
  }

  ReflectValue updating;
  (void)ResolveReflectValue(stmt.Dest, false, &updating);
  if (s != nullptr && updating.IsValid() && IsRecord(updating.Type)) {
    set.reserve(s->DBNames.size());
    for (const std::string& name : s->DBNames) {
      schema::Field* f = s->FieldsByDBName.at(name);
      // The key of a record that is its own model identifies the row, so it goes to WHERE and not
      // to SET.
      if (f->PrimaryKey && destIsModel) {
        auto [v, zero] = f->ValueOf(updating.Addr);
        if (!zero) {
          stmt.AddClause(std::make_shared<clause::Where>(
              std::vector<clause::ExprPtr>{std::make_shared<clause::Eq>(Col("", f->DBName), v)}));
        }
        continue;
      }
      auto it = sel.find(name);
      bool named = it != sel.end() && it->second;
      // Under a restricted selection, an unlisted update-time field is still taken while hooks
      // run.
      bool take = it != sel.end() ? it->second
                                  : (!restricted || (f->AutoUpdateTime > 0 && !stmt.SkipHooks));
      if (!take) continue;
      clause::Value v;
      bool zero = false;
      if (!WrittenValueOf(db, *f, updating.Addr, &v, &zero)) continue;
      if (!stmt.SkipHooks && f->AutoUpdateTime > 0) {
        base::Time now = db.Config->NowFunc();
        v = TimeValue(*f, now);
        zero = false;
      }
      // A zero value is left out unless its column was selected by name: Age 9 with an empty Name
      // assigns age alone, plus the update time.
      if (named || !zero) {
        set.push_back(clause::Assignment{Col("", f->DBName), v});
        copyBack(*f, v);
      }
    }
    return set;
  }
  // The destination is neither a map nor a record described by a schema, so there is nothing to
  // read assignments from.
  db.AddError(ErrInvalidData);
  return set;
}

}  // namespace norq::velmar::steps
