/*
 * Saves the related records held in the relation fields of the owners being created or updated.
 * Belongs-to records are saved before the owner's own write, because the owner stores their key;
 * has-one, has-many and many-to-many records follow it, because they or their join rows store the
 * owner's key. The savers gather the records in place, set the keys and pass them to
 * saveAssociations, which runs a nested create on a separate session. That create can run the same
 * steps for the next level of relations, limited by the select and omit entries handed down.
 * Failures of the nested creates are added to the owner's handle.
 */
#include "velmar/callbacks/associations.h"

#include "velmar/callbacks/create.h"
#include "velmar/callbacks/values.h"
#include "velmar/statement.h"

namespace norq::velmar::steps {

namespace {

using Selection = std::map<std::string, bool>;

// An entry for the name decides by itself; without one, the relation passes unless the selection
// is restricted.
bool Passes(const Selection& sel, bool restricted, const std::string& name) {
  auto it = sel.find(name);
  return it != sel.end() ? it->second : !restricted;
}

// The relation field's value in the owner with pointers followed.
Ref FieldValue(const schema::Relationship& rel, void* owner) {
  return Deref(Ref{rel.Field->FieldType, rel.Field->ReflectValueOf(owner)});
}

bool FieldZero(const schema::Relationship& rel, void* owner) {
  return rel.Field->ValueOf(owner).second;
}

// Gives the map a record of its own, separate from the one in the owner's field.
reflect::Dynamic CopyOf(Ref r) {
  std::shared_ptr<void> v = r.type->New();
  r.type->Copy(v.get(), r.addr);
  return reflect::Dynamic(*r.type, std::move(v));
}

// The owner's keys (or fixed values) stored into an associated record.
void SetForeignKeys(DB& db, const schema::Relationship& rel, void* owner, void* elem, bool record) {
  // A reference is filled from the owner's key or from a fixed value; one that is neither is left
  // alone. The last argument decides whether a failed Set is added to the handle's errors.
  for (const auto& ref : rel.References) {
    base::Error err;
    if (ref->OwnPrimaryKey) {
      err = ref->ForeignKey->Set(elem, ref->PrimaryKey->ValueOf(owner).first);
    } else if (!ref->PrimaryValue.empty()) {
      err = ref->ForeignKey->Set(elem, ref->PrimaryValue);
    }
    if (record) db.AddError(err);
  }
}

// These become the columns updated when the associated record already exists, which moves it to
// this owner.
std::vector<std::string> ForeignKeyColumns(const schema::Relationship& rel) {
  std::vector<std::string> cols;
  for (const auto& ref : rel.References) cols.push_back(ref->ForeignKey->DBName);
  return cols;
}

// The records as one value for a nested create: one record in place, or a
// list of records in place.
clause::Value Records(const std::vector<Ref>& records) {
  if (records.size() == 1) return Alias(records[0]);
  return AliasList(records);
}

// Saves the referenced records first and then copies their keys into the owners. A saved tag with
// key 7, for example, sets the owner's tag key to 7 before the owner's row is written.
void SaveBelongsTo(DB& db, const schema::Relationship& rel, const Selection& sel, bool restricted) {
  Statement& stmt = *db.Statement;
  auto setupReferences = [&](void* owner, Ref elem) {
    // When the statement writes from a map, setting the owner's field is not enough: the key is
    // put into the map as well, under its column name.
    Object* m = AsMap(stmt.Dest);
    for (const auto& ref : rel.References) {
      if (ref->OwnPrimaryKey) continue;
      clause::Value pv = ref->PrimaryKey->ValueOf(elem.addr).first;
      db.AddError(ref->ForeignKey->Set(owner, pv));
      if (m != nullptr) {
        (*m)[ref->ForeignKey->DBName] = pv.AsDynamic() ? *pv.AsDynamic() : reflect::Dynamic();
        if (m->contains(rel.Name)) (*m)[rel.Name] = CopyOf(elem);
      }
    }
  };
  Ref target{stmt.ReflectValue.Type, stmt.ReflectValue.Addr};
  if (IsList(target.type)) {
    std::vector<void*> owners;
    std::vector<Ref> elems;
    for (size_t i = 0; i < Len(target); i++) {
      Ref owner = Deref(At(target, i));
      if (!IsRecord(owner.type)) break;
      if (FieldZero(rel, owner.addr)) continue;
      // The two lists stay parallel, so the element at position i gives its key to the owner at
      // the same position.
      owners.push_back(owner.addr);
      elems.push_back(FieldValue(rel, owner.addr));
    }
    if (elems.empty()) return;
    clause::Value value = Records(elems);
    // Keys are copied only after a successful save, as a key assigned by the database is not known
    // earlier.
    if (!saveAssociations(db, rel, value, sel, restricted, {})) {
      for (size_t i = 0; i < owners.size(); i++) setupReferences(owners[i], elems[i]);
    }
  } else if (IsRecord(target.type) && !FieldZero(rel, target.addr)) {
    Ref elem = FieldValue(rel, target.addr);
    if (!saveAssociations(db, rel, Alias(elem), sel, restricted, {})) {
      setupReferences(target.addr, elem);
    }
  }
}

// Each owner of the target (the record, or each record of a list).
std::vector<void*> Owners(const Statement& stmt) {
  // A target that is neither a record nor a list of records gives no owners, and the savers then
  // return without writing.
  std::vector<void*> owners;
  Ref target{stmt.ReflectValue.Type, stmt.ReflectValue.Addr};
  if (IsList(target.type)) {
    for (size_t i = 0; i < Len(target); i++) {
      Ref owner = Deref(At(target, i));
      if (IsRecord(owner.type)) owners.push_back(owner.addr);
    }
  } else if (IsRecord(target.type)) {
    owners.push_back(target.addr);
  }
  return owners;
}

// The foreign key lives in the associated record, so it must be set from the owner's key before
// the nested create; the owner itself has to be written by then.
void SaveHasOne(DB& db, const schema::Relationship& rel, const Selection& sel, bool restricted) {
  Statement& stmt = *db.Statement;
  bool list = IsList(stmt.ReflectValue.Type);
  std::vector<Ref> elems;
  for (void* owner : Owners(stmt)) {
    if (FieldZero(rel, owner)) continue;
    Ref elem = FieldValue(rel, owner);
    SetForeignKeys(db, rel, owner, elem.addr, list);
    elems.push_back(elem);
  }
  if (elems.empty()) return;
  saveAssociations(db, rel, Records(elems), sel, restricted, ForeignKeyColumns(rel));
}

// Each element of the owner's relation list, as a record in place.
std::vector<Ref> ListElements(const schema::Relationship& rel, void* owner) {
  // The results point into the owner's list, so that list must not grow or shrink until they have
  // been saved. Elements may be records or pointers to them; those that lead to no record are
  // skipped.
  std::vector<Ref> out;
  Ref list = FieldValue(rel, owner);
  for (size_t j = 0; j < Len(list); j++) {
    Ref e = Deref(At(list, j));
    if (IsRecord(e.type)) out.push_back(e);
  }
  return out;
}

// The elements of all owners go into one nested create, after each has been given the key of the
// owner it came from.
void SaveHasMany(DB& db, const schema::Relationship& rel, const Selection& sel, bool restricted) {
  std::vector<Ref> elems;
  for (void* owner : Owners(*db.Statement)) {
    if (FieldZero(rel, owner)) continue;
    for (Ref e : ListElements(rel, owner)) {
      SetForeignKeys(db, rel, owner, e.addr, false);
      elems.push_back(e);
    }
  }
  if (elems.empty()) return;
  saveAssociations(db, rel, AliasList(elems), sel, restricted, ForeignKeyColumns(rel));
}

// Makes two writes: the elements themselves, then one join row for every owner and element pair.
// An owner with key 1 and elements 20 and 21 gives the rows (1, 20) and (1, 21).
void SaveMany2Many(DB& db, const schema::Relationship& rel, const Selection& sel, bool restricted) {
  Statement& stmt = *db.Statement;
  std::vector<std::pair<void*, Ref>> pairs;
  std::vector<Ref> elems;
  for (void* owner : Owners(stmt)) {
    if (FieldZero(rel, owner)) continue;
    for (Ref e : ListElements(rel, owner)) {
      pairs.emplace_back(owner, e);
      elems.push_back(e);
    }
  }
  if (pairs.empty()) return;
  // Omitting the relation name followed by ".*" skips saving the elements but still writes the
  // join rows, which suits elements that are already stored.
  auto omitted = sel.find(rel.Name + ".*");
  if (omitted == sel.end() || omitted->second) {
    saveAssociations(db, rel, AliasList(elems), sel, restricted, {});
  }
  const schema::Schema& join = *rel.JoinTable;
  reflect::Dynamic::List joins;
  joins.MakeEmpty();
  // Runs after the elements are saved, since their keys are read here and may have been assigned
  // by that save.
  for (const auto& [owner, elem] : pairs) {
    reflect::Dynamic jr = NewRecord(join);
    for (const auto& ref : rel.References) {
      if (ref->OwnPrimaryKey) {
        (void)ref->ForeignKey->Set(jr.Mutable(), ref->PrimaryKey->ValueOf(owner).first);
      } else if (!ref->PrimaryValue.empty()) {
        (void)ref->ForeignKey->Set(jr.Mutable(), ref->PrimaryValue);
      } else {
        (void)ref->ForeignKey->Set(jr.Mutable(), ref->PrimaryKey->ValueOf(elem.addr).first);
      }
    }
    joins.push_back(std::move(jr));
  }
  velmar::Session fresh;
  fresh.NewDB = true;
  auto doNothing = std::make_shared<clause::OnConflict>();
  // A link that already exists is left as it is, so saving the same owner again does not fail on
  // its join rows.
  doNothing->DoNothing = true;
  velmar::Session inner;
  inner.SkipHooks = stmt.SkipHooks;
  inner.DisableNestedTransaction = true;
  DBPtr tx = db.Session(fresh)->Clauses({doNothing})->Session(inner);
  // The list carries no model type of its own, so an empty join record supplies it.
  db.AddError(tx->Model(NewRecord(join))->Create(reflect::Dynamic::Of(std::move(joins)))->Error);
}

}  // namespace

// Chooses what happens when an associated record already exists. With full saving, all its columns
// are updated; with default columns, just those are, so a has-many pet gets its owner_id from the
// new row and keeps its stored name; with neither, as for belongs-to, the stored row stays
// untouched.
clause::OnConflict onConflictOption(const Statement& stmt, const schema::Schema& s,
                                    const std::map<std::string, bool>&, bool,
                                    const std::vector<std::string>& defaultUpdatingColumns) {
  clause::OnConflict oc;
  bool full = stmt.DB->Config->FullSaveAssociations;
  if (!defaultUpdatingColumns.empty() || full) {
    for (const std::string& name : s.PrimaryFieldDBNames) {
      oc.Columns.push_back(Col("", name));
    }
    oc.UpdateAll = full;
    if (!full) {
      for (const std::string& c : defaultUpdatingColumns) {
        oc.DoUpdates.push_back(clause::Assignment{Col("", c), Col("excluded", c)});
      }
    }
  } else {
    oc.DoNothing = true;
  }
  return oc;
}

// Creates the given records in place, so keys set by the create show up in the caller's own
// records. An error is added to db as well as returned, and SaveBelongsTo uses the result to
// decide whether to copy keys.
base::Error saveAssociations(DB& db, const schema::Relationship& rel, const clause::Value& values,
                             const std::map<std::string, bool>& selectColumns, bool restricted,
                             const std::vector<std::string>& defaultUpdatingColumns) {
  Statement& stmt = *db.Statement;
  auto oc = std::make_shared<clause::OnConflict>(
      onConflictOption(stmt, *rel.FieldSchema, selectColumns, restricted, defaultUpdatingColumns));
  std::vector<std::string> selects, omits;
  std::string prefix = rel.Name + ".";
  for (const auto& [name, chosen] : selectColumns) {
    // Only entries below this relation are handed down, without the prefix: for Pets, "Pets.Name"
    // becomes "Name", while "Pets" itself is passed over.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    (chosen ? selects : omits).push_back(name.substr(prefix.size()));
  }

  velmar::Session fresh;
  fresh.NewDB = true;
  velmar::Session inner;
  inner.FullSaveAssociations = db.Config->FullSaveAssociations;
  inner.SkipHooks = stmt.SkipHooks;
  inner.DisableNestedTransaction = true;
  DBPtr tx = db.Session(fresh)->Clauses({oc})->Session(inner);
  // The nested create has its own statement, so the settings of the owner's statement are copied
  // over for its steps to see.
  for (auto& [k, v] : stmt.Settings.Snapshot()) tx->Statement->Settings.Store(k, v);
  if (tx->Config->FullSaveAssociations) tx = tx->Set(kUpdateTrackTime, true);
  if (!selects.empty()) {
    tx = tx->Select(reflect::Dynamic::Of(reflect::Slice<std::string>(selects)));
  } else if (restricted && omits.empty()) {
    // With a restricted selection that names just the relation, the related records are saved but
    // their own relations are not.
    tx = tx->Omit({std::string(clause::kAssociations)});
  }
  if (!omits.empty()) tx = tx->Omit(omits);
  // A list of records in place carries no model type of its own.
  if (values.As<reflect::Dynamic::List>()) tx = tx->Model(NewRecord(*rel.FieldSchema));
  return db.AddError(tx->Create(values)->Error);
}

// The step must stand before the owner's own write in the chain, since it changes the foreign keys
// that write stores. It does nothing after an earlier error or for a statement without a schema.
std::function<void(DB&)> SaveBeforeAssociations(bool create) {
  return [create](DB& db) {
    if (db.Error || !db.Statement->Schema) return;
    auto [sel, restricted] = db.Statement->SelectAndOmitColumns(create, !create);
    for (const auto& rel : db.Statement->Schema->Relationships.BelongsTo) {
      if (!Passes(sel, restricted, rel->Name)) continue;
      SaveBelongsTo(db, *rel, sel, restricted);
    }
  };
}

// The step must stand after the owner's own write, because all three kinds copy the owner's key,
// which may not exist until then.
std::function<void(DB&)> SaveAfterAssociations(bool create) {
  return [create](DB& db) {
    if (db.Error || !db.Statement->Schema) return;
    auto [sel, restricted] = db.Statement->SelectAndOmitColumns(create, !create);
    const schema::Relationships& rels = db.Statement->Schema->Relationships;
    for (const auto& rel : rels.HasOne) {
      if (Passes(sel, restricted, rel->Name)) SaveHasOne(db, *rel, sel, restricted);
    }
    for (const auto& rel : rels.HasMany) {
      if (Passes(sel, restricted, rel->Name)) SaveHasMany(db, *rel, sel, restricted);
    }
    for (const auto& rel : rels.Many2Many) {
      if (Passes(sel, restricted, rel->Name)) SaveMany2Many(db, *rel, sel, restricted);
    }
  };
}

}  // namespace norq::velmar::steps
