/*
 * Reads and changes the links between owner records and their related records, in the database and
 * in the owners' fields in memory. DB::Association resolves the relation by name and captures the
 * owners; the other operations work on those two and do nothing once an Error is stored. Append
 * and Replace go through saveAssociation, which copies the given records into the owner's field,
 * saves the owner and copies the results back. Replace then detaches the links not given, while
 * Delete detaches the given ones. Detaching nulls foreign keys or deletes join rows; the related
 * rows stay.
 */
#include "velmar/association.h"

#include "base/gofmt.h"
#include "velmar/call_helpers.h"
#include "velmar/errors.h"

namespace norq::velmar {

namespace {

using reflect::Kind;

// The records of the owner value: each element of a list, or the record.
std::vector<void*> Owners(const ReflectValue& rv, bool* list) {
  std::vector<void*> out;
  *list = IsList(rv.Type);
  if (!rv.IsValid()) return out;
  if (*list) {
    for (size_t i = 0; i < rv.Type->Len(rv.Addr); i++) {
      // Elements that lead to no record are skipped, so there can be fewer owners than elements;
      // saveAssociation counts its values against the owners found here.
      auto [t, p] = schema::Indirect(&rv.Type->Elem(), rv.Type->Index(rv.Addr, i));
      if (t != nullptr && t->kind() == Kind::kStruct) out.push_back(p);
    }
  } else if (rv.Type->kind() == Kind::kStruct) {
    out.push_back(rv.Addr);
  }
  return out;
}

// Gives the type and storage behind a value, or a null pair when it holds no dynamic value or a
// nil one. The const is cast away because saveAssociation writes saved records back into this
// storage.
std::pair<const reflect::TypeInfo*, void*> Resolve(const clause::Value& v) {
  const reflect::Dynamic* d = v.AsDynamic();
  if (d == nullptr || d->IsNil()) return {nullptr, nullptr};
  return schema::Indirect(d->Type(), const_cast<void*>(d->Value()));
}

// The records a value given to Append, Replace or Delete holds.
std::vector<std::pair<const reflect::TypeInfo*, void*>> ValueRecords(const clause::Value& v) {
  std::vector<std::pair<const reflect::TypeInfo*, void*>> out;
  auto [t, p] = Resolve(v);
  if (t == nullptr) return out;
  if (IsList(t)) {
    for (size_t i = 0; i < t->Len(p); i++) {
      auto e = schema::Indirect(&t->Elem(), t->Index(p, i));
      if (e.first != nullptr) out.push_back(e);
    }
  } else {
    out.emplace_back(t, p);
  }
  return out;
}

// Wraps a record without owning it: the shared_ptr has an empty owner, so nothing is freed when
// the result goes away. The record must outlive it.
reflect::Dynamic Alias(const reflect::TypeInfo& t, void* p) {
  return reflect::Dynamic(t, std::shared_ptr<void>(std::shared_ptr<void>(), p));
}

reflect::Dynamic NewRecord(const schema::Schema& s) {
  return reflect::Dynamic(*s.ModelType, s.ModelType->New());
}

// The relation field's storage, pointers followed (allocated when nil).
std::pair<const reflect::TypeInfo*, void*> FieldStorage(const schema::Field& f, void* owner) {
  const reflect::TypeInfo* t = f.FieldType;
  void* p = f.ReflectValueOf(owner);
  // Each nil pointer on the way is allocated and left in the owner, so a mere lookup turns a nil
  // field into one that points at a new value.
  while (t->kind() == Kind::kPointer) {
    void* target = t->Pointee(p);
    if (target == nullptr) target = t->Allocate(p);
    t = &t->Elem();
    p = target;
  }
  return {t, p};
}

// Puts the field back to its default value in place. The old value must be destroyed before a new
// one is constructed in its storage, or what it owns would leak. A slice field ends as an
// explicitly empty list.
void ResetField(const schema::Field& f, void* owner) {
  void* p = f.ReflectValueOf(owner);
  f.FieldType->ops().destroy(p);
  f.FieldType->ops().construct(p);
  if (IsList(f.IndirectFieldType)) {
    auto [t, q] = FieldStorage(f, owner);
    if (t->kind() == Kind::kSlice) t->MakeEmpty(q);
  }
}

base::Error ZeroForeignKeys(const schema::Relationship& rel, void* owner) {
  for (const auto& ref : rel.References) {
    // Only keys stored in the owner itself are cleared. With OwnPrimaryKey the key column lies in
    // the other record, and a fixed PrimaryValue is a constant, not a link.
    if (ref->OwnPrimaryKey || !ref->PrimaryValue.empty()) continue;
    void* p = ref->ForeignKey->ReflectValueOf(owner);
    ref->ForeignKey->FieldType->ops().destroy(p);
    ref->ForeignKey->FieldType->ops().construct(p);
  }
  return {};
}

clause::ExprPtr InOf(const std::pair<clause::Value, clause::List>& operands) {
  return std::make_shared<clause::IN>(operands.first, operands.second);
}

DBPtr WithWhere(DBPtr tx, std::vector<clause::ExprPtr> conds) {
  return tx->Clauses({std::make_shared<clause::Where>(std::move(conds))});
}

}  // namespace

// Looks up the relation in the schema of the statement's model and keeps the owner value for later
// calls. A failure is stored in Error and leaves Relationship unset, which is why the other
// methods test Error before they touch Relationship.
velmar::Association DB::Association(const std::string& column) {
  velmar::Association a;
  a.DB = shared_from_this();
  std::string table = Statement->Table;
  const reflect::Dynamic* model = Statement->Model.AsDynamic();
  if (base::Error err = Statement->Parse(model ? model->Type() : nullptr)) {
    a.Error = err;
  } else {
    // Parse can replace the table, so one chosen earlier is put back.
    Statement->Table = table;
    auto it = Statement->Schema->Relationships.Relations.find(column);
    if (it == Statement->Schema->Relationships.Relations.end()) {
      a.Error = base::Errorf("%w: %s", ErrUnsupportedRelation, column);
    } else {
      a.Relationship = it->second;
    }
  }
  (void)ResolveReflectValue(Statement->Model, false, &Statement->ReflectValue);
  a.owner_ = Statement->ReflectValue;
  return a;
}

base::Error DB::SetupJoinTable(clause::Value model, const std::string& field,
                               clause::Value joinTable) {
  DBPtr tx = getInstance();
  const reflect::Dynamic* m = model.AsDynamic();
  const reflect::Dynamic* j = joinTable.AsDynamic();
  velmar::Statement& stmt = *tx->Statement;
  if (base::Error err = stmt.Parse(m ? m->Type() : nullptr)) return err;
  // The second Parse overwrites stmt.Schema, so the model's schema is held in its own pointer
  // first.
  std::shared_ptr<schema::Schema> modelSchema = stmt.Schema;
  if (base::Error err = stmt.Parse(j ? j->Type() : nullptr)) return err;
  std::shared_ptr<schema::Schema> joinSchema = stmt.Schema;
  auto it = modelSchema->Relationships.Relations.find(field);
  if (it == modelSchema->Relationships.Relations.end() || it->second->JoinTable == nullptr) {
    return base::Errorf("failed to found relation: %s", field);
  }
  schema::Relationship& rel = *it->second;
  // Every key column first, so a miss changes nothing.
  std::vector<schema::Field*> found;
  for (const auto& ref : rel.References) {
    schema::Field* f = joinSchema->LookUpField(ref->ForeignKey->DBName);
    if (f == nullptr)
      return base::Errorf("missing field %s for join table", ref->ForeignKey->DBName);
    found.push_back(f);
  }
  // The caller's columns take the data type of the keys they replace. A size the caller's type
  // already sets wins; only a size of 0 is filled in.
  for (size_t i = 0; i < rel.References.size(); i++) {
    schema::Field* f = found[i];
    const schema::Field& fk = *rel.References[i]->ForeignKey;
    f->DataType = fk.DataType;
    f->VELMARDataType = fk.VELMARDataType;
    if (f->Size == 0) f->Size = fk.Size;
    rel.References[i]->ForeignKey = f;
  }
  // Relations the caller's type lacks are carried over as copies, so the old join schema keeps its
  // own; one of the same name stays as the caller declared it.
  for (const auto& [name, r] : rel.JoinTable->Relationships.Relations) {
    if (joinSchema->Relationships.Relations.count(name)) continue;
    auto copy = std::make_shared<schema::Relationship>(*r);
    copy->Schema = joinSchema.get();
    joinSchema->Relationships.Relations[name] = copy;
  }
  // The relationship is changed in place, so all who share it see the new join table. It only
  // points at the schema and does not keep it alive.
  rel.JoinTable = joinSchema.get();
  return {};
}

// Builds the query for the owners' related records, shared by Find and Count. Without a join table
// the conditions restrict the related table directly; with one they become the ON condition of a
// join against it.
DBPtr Association::buildCondition() {
  const schema::Relationship& rel = *Relationship;
  std::vector<clause::ExprPtr> conds = rel.ToQueryConditions(*owner_.Type, owner_.Addr);
  DBPtr tx = DB->Model(NewRecord(*rel.FieldSchema));
  if (rel.JoinTable == nullptr) return WithWhere(tx, std::move(conds));
  // Join models carry no query clauses of their own in this system's
  // schemas (their field types contribute none), so none are added here.
  velmar::Session s;
  s.QueryFields = true;
  auto from = std::make_shared<clause::From>();
  clause::Join j;
  j.Table = clause::Table{rel.JoinTable->Table, "", false};
  j.ON = clause::Where(std::move(conds));
  from->Joins.push_back(std::move(j));
  return tx->Session(s)->Clauses({from});
}

base::Error Association::Find(clause::Value out, clause::List conds) {
  if (Error) return Error;
  Error = buildCondition()->Find(std::move(out), std::move(conds))->Error;
  return Error;
}

int64_t Association::Count() {
  int64_t n = 0;
  // With an error already stored no query runs and the result is 0, so a caller has to look at
  // Error to tell that from an empty relation.
  if (!Error) Error = buildCondition()->Count(&n)->Error;
  return n;
}

// Copies the records of one value into the owner's field in memory and notes in backs where each
// copy went, so that saveAssociation can return the saved state. Type mismatches are reported
// through Error.
void Association::appendToRelations(void* owner, const clause::Value& value, bool clear,
                                    std::vector<assignBack>& backs) {
  const schema::Relationship& rel = *Relationship;
  const schema::Field& f = *rel.Field;
  auto records = ValueRecords(value);
  // A single-record relation takes just the first record and notes index 0, which stands for the
  // field itself.
  if (rel.Type == schema::HasOne || rel.Type == schema::BelongsTo) {
    if (records.empty()) return;
    auto [vt, vp] = records[0];
    auto [ft, fp] = FieldStorage(f, owner);
    if (ft != vt) {
      Error = base::Errorf("unsupported data type: %v for relation %s", vt->String(), rel.Name);
      return;
    }
    ft->Copy(fp, vp);
    backs.push_back(assignBack{owner, 0, vt, vp});
    return;
  }
  auto [lt, lp] = FieldStorage(f, owner);
  if (lt->kind() != Kind::kSlice) return;
  if (clear) lt->MakeEmpty(lp);
  const reflect::TypeInfo& et = lt->Elem();
  // For a list of pointers a new record is allocated, so the list does not share the caller's. A
  // later Resize can move elements, hence a position is noted and not an address. It counts from
  // 1, as 0 means a single field: a record added to a list of two lands at index 2 and is noted as
  // 3.
  for (auto [vt, vp] : records) {
    size_t n = lt->Len(lp);
    if (&et == vt) {
      lt->Resize(lp, n + 1);
      et.Copy(lt->Index(lp, n), vp);
    } else if (et.kind() == Kind::kPointer && &et.Elem() == vt) {
      lt->Resize(lp, n + 1);
      vt->Copy(et.Allocate(lt->Index(lp, n)), vp);
    } else {
      Error = base::Errorf("unsupported data type: %v for relation %s", vt->String(), rel.Name);
      continue;
    }
    backs.push_back(assignBack{owner, int(n + 1), vt, vp});
  }
}

// Fills the owners' fields, saves the owners and copies the saved records back. With clear and no
// values it only resets fields in memory; Replace makes the matching database change.
base::Error Association::saveAssociation(bool clear, const clause::List& values) {
  const schema::Relationship& rel = *Relationship;
  std::vector<std::string> selected = {rel.Name};
  std::vector<std::string> omitted;
  auto [sel, restricted] = DB->Statement->SelectAndOmitColumns(true, false);
  (void)restricted;
  // Carries over selections that concern this relation. For a relation Tags, "Tags.*" is kept
  // whole, while "Tags" alone leaves an empty rest and is dropped, since the relation is selected
  // already.
  for (const auto& [name, chosen] : sel) {
    std::string column;
    if (name.compare(0, rel.Name.size(), rel.Name) == 0) {
      std::string rest = name.substr(rel.Name.size());
      column = rest == ".*" ? name : rest;
    } else if (name.compare(0, clause::kAssociations.size(), clause::kAssociations) == 0) {
      column = name;
    }
    if (!column.empty()) (chosen ? selected : omitted).push_back(column);
  }
  // Keys not taken from the owner's primary key are selected too, or a narrowed update would leave
  // a BelongsTo owner's new link out of its row.
  for (const auto& ref : rel.References) {
    if (!ref->OwnPrimaryKey) selected.push_back(ref->ForeignKey->Name);
  }
  DBPtr associationDB = DB->Session(velmar::Session{})->Model(clause::Value());
  if (!DB->Config->FullSaveAssociations) {
    associationDB =
        associationDB->Select(reflect::Dynamic::Of(reflect::Slice<std::string>(selected)));
  }
  if (!omitted.empty()) associationDB = associationDB->Omit(omitted);
  associationDB = associationDB->Session(velmar::Session{});

  bool list = false;
  std::vector<void*> owners = Owners(owner_, &list);
  std::vector<assignBack> backs;
  if (list) {
    // Several owners need one value each, matched by position: with three owners the second value
    // goes to the second owner, and two values are an error. A value can itself be a list. Giving
    // no values for existing owners works only when clearing.
    if (values.size() == owners.size()) {
      for (size_t i = 0; i < owners.size(); i++) {
        appendToRelations(owners[i], values[i], clear, backs);
        Error = associationDB->Updates(Alias(*rel.Schema->ModelType, owners[i]))->Error;
      }
    } else if (clear && values.empty()) {
      for (void* owner : owners) {
        ResetField(*rel.Field, owner);
        if (rel.JoinTable == nullptr) ZeroForeignKeys(rel, owner);
      }
    } else {
      Error = ErrInvalidValueOfLength;
      return Error;
    }
  } else if (!owners.empty()) {
    void* owner = owners[0];
    if (clear && values.empty()) {
      ResetField(*rel.Field, owner);
      if (rel.JoinTable == nullptr) ZeroForeignKeys(rel, owner);
    }
    // Only the first value empties the list; clearing at each one would keep just the records of
    // the last.
    for (size_t i = 0; i < values.size(); i++) {
      appendToRelations(owner, values[i], clear && i == 0, backs);
    }
    if (!values.empty() && !Error) {
      Error = associationDB->Updates(Alias(*rel.Schema->ModelType, owner))->Error;
    }
  }
  // The save ran on copies in the owner's field, so their state is copied into the caller's
  // records. A noted 3 is read from index 2, and pointer elements are followed first.
  for (const assignBack& b : backs) {
    auto [ft, fp] = FieldStorage(*rel.Field, b.Source);
    const reflect::TypeInfo* t = ft;
    void* p = fp;
    if (b.Index > 0) {
      auto e = schema::Indirect(&ft->Elem(), ft->Index(fp, size_t(b.Index - 1)));
      t = e.first;
      p = e.second;
    }
    if (t == b.DestType) t->Copy(b.Dest, p);
  }
  return Error;
}

base::Error Association::Append(clause::List values) {
  if (Error) return Error;
  const schema::Relationship& rel = *Relationship;
  // These relations hold one record, so adding means replacing. Without values nothing is done,
  // because an empty Replace would clear the relation.
  if (rel.Type == schema::HasOne || rel.Type == schema::BelongsTo) {
    if (!values.empty()) Error = Replace(std::move(values));
    return Error;
  }
  return saveAssociation(false, values);
}

base::Error Association::Replace(clause::List values) {
  if (Error) return Error;
  // New links are saved first, so a failed save returns before any of the steps below detaches old
  // ones.
  if (saveAssociation(true, values)) return Error;
  const schema::Relationship& rel = *Relationship;
  bool list = false;
  std::vector<void*> owners = Owners(owner_, &list);

  if (rel.Type == schema::BelongsTo) {
    // With values, the save has already handled the owner's key. Without them, the key columns are
    // set to null here.
    if (!values.empty()) return Error;
    reflect::Dynamic::Object nulls;
    for (void* owner : owners) ResetField(*rel.Field, owner);
    for (const auto& ref : rel.References) nulls[ref->ForeignKey->DBName] = reflect::Dynamic();
    Error = DB->UpdateColumns(reflect::Dynamic::Of(std::move(nulls)))->Error;
  } else if (rel.Type == schema::HasOne || rel.Type == schema::HasMany) {
    // The records now in the owners' fields are the ones to keep, so their keys are excluded
    // below. With rows 1, 2 and 3 linked and 2 and 3 given, only row 1 loses its foreign key.
    std::vector<void*> attached = schema::GetRelationsValues(
        *owner_.Type, owner_.Addr,
        std::vector<std::shared_ptr<schema::Relationship>>{Relationship});
    DBPtr tx = DB->Model(NewRecord(*rel.FieldSchema));
    std::vector<std::pair<const reflect::TypeInfo*, void*>> records;
    for (void* r : attached) records.emplace_back(rel.FieldSchema->ModelType, r);
    auto [m, pvs] =
        schema::GetIdentityFieldValuesMapFromValues(records, rel.FieldSchema->PrimaryFields);
    if (!pvs.empty()) {
      tx = tx->Not(clause::Value(InOf(schema::ToQueryValues(
          rel.FieldSchema->Table, rel.FieldSchema->PrimaryFieldDBNames, pvs))));
    }
    std::vector<schema::Field*> primaryFields;
    std::vector<std::string> foreignKeys;
    reflect::Dynamic::Object nulls;
    // primaryFields and foreignKeys are filled in step, so the values of a composite key line up
    // with their columns. A fixed PrimaryValue becomes a filter and its column is not nulled.
    for (const auto& ref : rel.References) {
      if (ref->OwnPrimaryKey) {
        primaryFields.push_back(ref->PrimaryKey);
        foreignKeys.push_back(ref->ForeignKey->DBName);
        nulls[ref->ForeignKey->DBName] = reflect::Dynamic();
      } else if (!ref->PrimaryValue.empty()) {
        tx = WithWhere(
            tx, {std::make_shared<clause::Eq>(
                    clause::Column{"", ref->ForeignKey->DBName, "", false}, ref->PrimaryValue)});
      }
    }
    auto [om, owned] = schema::GetIdentityFieldValuesMap(*owner_.Type, owner_.Addr, primaryFields);
    // This condition ties the update to the owners, so nothing is run when they have no key
    // values.
    if (!owned.empty()) {
      tx = WithWhere(tx, {InOf(schema::ToQueryValues(rel.FieldSchema->Table, foreignKeys, owned))});
      Error = tx->UpdateColumns(reflect::Dynamic::Of(std::move(nulls)))->Error;
    }
  } else if (rel.Type == schema::Many2Many) {
    DBPtr tx = DB->Model(NewRecord(*rel.JoinTable));
    std::vector<schema::Field*> primaryFields, relPrimaryFields;
    std::vector<std::string> joinPrimaryKeys, joinRelPrimaryKeys;
    for (const auto& ref : rel.References) {
      if (!ref->PrimaryValue.empty()) {
        tx = WithWhere(
            tx, {std::make_shared<clause::Eq>(
                    clause::Column{"", ref->ForeignKey->DBName, "", false}, ref->PrimaryValue)});
      } else if (ref->OwnPrimaryKey) {
        primaryFields.push_back(ref->PrimaryKey);
        joinPrimaryKeys.push_back(ref->ForeignKey->DBName);
      } else {
        relPrimaryFields.push_back(ref->PrimaryKey);
        joinRelPrimaryKeys.push_back(ref->ForeignKey->DBName);
      }
    }
    auto [om, pvs] = schema::GetIdentityFieldValuesMap(*owner_.Type, owner_.Addr, primaryFields);
    auto operands = schema::ToQueryValues(rel.JoinTable->Table, joinPrimaryKeys, pvs);
    // Without owner keys the delete would not be limited to these owners' join rows.
    if (operands.second.empty()) return ErrPrimaryKeyRequired;
    tx = WithWhere(tx, {InOf(operands)});
    std::vector<std::pair<const reflect::TypeInfo*, void*>> given;
    for (const clause::Value& v : values) {
      auto r = Resolve(v);
      if (r.first != nullptr) given.push_back(r);
    }
    auto [rm, rvs] = schema::GetIdentityFieldValuesMapFromValues(given, relPrimaryFields);
    // With no given records there is no exclusion, and all join rows of the owners are deleted, as
    // Clear needs.
    if (!rvs.empty()) {
      tx = tx->Not(clause::Value(
          InOf(schema::ToQueryValues(rel.JoinTable->Table, joinRelPrimaryKeys, rvs))));
    }
    Error = tx->Delete(NewRecord(*rel.JoinTable))->Error;
  }
  return Error;
}

base::Error Association::Clear() { return Replace({}); }

// Detaches the given records from the owners, first in the database and then in memory; a database
// error returns before the owners' fields are changed.
base::Error Association::Delete(clause::List values) {
  if (Error) return Error;
  const schema::Relationship& rel = *Relationship;
  std::vector<clause::ExprPtr> conds;
  std::vector<schema::Field*> primaryFields, relPrimaryFields;
  std::vector<std::string> foreignKeys, joinPrimaryKeys, joinRelPrimaryKeys;
  reflect::Dynamic::Object nulls;
  for (const auto& ref : rel.References) {
    if (!ref->PrimaryValue.empty()) {
      conds.push_back(std::make_shared<clause::Eq>(
          clause::Column{"", ref->ForeignKey->DBName, "", false}, ref->PrimaryValue));
    } else {
      // Whose primary keys these are depends on the relation: the related record's for BelongsTo,
      // the owner's for HasOne and HasMany, and both mixed for Many2Many, which is why the join
      // lists are kept apart.
      primaryFields.push_back(ref->PrimaryKey);
      foreignKeys.push_back(ref->ForeignKey->DBName);
      nulls[ref->ForeignKey->DBName] = reflect::Dynamic();
      if (ref->OwnPrimaryKey) {
        joinPrimaryKeys.push_back(ref->ForeignKey->DBName);
      } else {
        relPrimaryFields.push_back(ref->PrimaryKey);
        joinRelPrimaryKeys.push_back(ref->ForeignKey->DBName);
      }
    }
  }
  std::vector<std::pair<const reflect::TypeInfo*, void*>> given;
  for (const clause::Value& v : values) {
    auto r = Resolve(v);
    if (r.first != nullptr) given.push_back(r);
  }

  // The key column is in the owner's table, so the update runs there, on owners that point at one
  // of the given records. An owner that points elsewhere keeps its link.
  if (rel.Type == schema::BelongsTo) {
    const schema::Schema& owner = *rel.Schema;
    DBPtr tx = DB->Model(NewRecord(owner));
    auto [om, pvs] =
        schema::GetIdentityFieldValuesMap(*owner_.Type, owner_.Addr, owner.PrimaryFields);
    conds.push_back(InOf(schema::ToQueryValues(owner.Table, owner.PrimaryFieldDBNames, pvs)));
    auto [rm, rvs] = schema::GetIdentityFieldValuesMapFromValues(given, primaryFields);
    conds.push_back(InOf(schema::ToQueryValues(owner.Table, foreignKeys, rvs)));
    Error = WithWhere(tx, conds)->UpdateColumns(reflect::Dynamic::Of(std::move(nulls)))->Error;
  } else if (rel.Type == schema::HasOne || rel.Type == schema::HasMany) {
    const schema::Schema& related = *rel.FieldSchema;
    DBPtr tx = DB->Model(NewRecord(related));
    auto [om, pvs] = schema::GetIdentityFieldValuesMap(*owner_.Type, owner_.Addr, primaryFields);
    conds.push_back(InOf(schema::ToQueryValues(related.Table, foreignKeys, pvs)));
    auto [rm, rvs] = schema::GetIdentityFieldValuesMapFromValues(given, related.PrimaryFields);
    conds.push_back(InOf(schema::ToQueryValues(related.Table, related.PrimaryFieldDBNames, rvs)));
    Error = WithWhere(tx, conds)->UpdateColumns(reflect::Dynamic::Of(std::move(nulls)))->Error;
  } else if (rel.Type == schema::Many2Many) {
    // primaryFields mixes both sides for this relation, so the owner's keys are picked out again.
    std::vector<schema::Field*> ownFields;
    for (const auto& ref : rel.References) {
      if (ref->PrimaryValue.empty() && ref->OwnPrimaryKey) ownFields.push_back(ref->PrimaryKey);
    }
    auto [om, pvs] = schema::GetIdentityFieldValuesMap(*owner_.Type, owner_.Addr, ownFields);
    conds.push_back(InOf(schema::ToQueryValues(rel.JoinTable->Table, joinPrimaryKeys, pvs)));
    auto [rm, rvs] = schema::GetIdentityFieldValuesMapFromValues(given, relPrimaryFields);
    conds.push_back(InOf(schema::ToQueryValues(rel.JoinTable->Table, joinRelPrimaryKeys, rvs)));
    Error = WithWhere(DB, conds)->Model(clause::Value())->Delete(NewRecord(*rel.JoinTable))->Error;
  }
  if (Error) return Error;

  // The deleted records leave the owners' fields in memory too.
  auto [deleted, rows] =
      schema::GetIdentityFieldValuesMapFromValues(given, rel.FieldSchema->PrimaryFields);
  (void)rows;
  bool list = false;
  for (void* owner : Owners(owner_, &list)) {
    if (rel.Field->ValueOf(owner).second) continue;
    auto [ft, fp] = FieldStorage(*rel.Field, owner);
    if (ft->kind() == Kind::kSlice) {
      std::shared_ptr<void> kept = ft->New();
      ft->MakeEmpty(kept.get());
      // Rebuilds the list in order without the elements whose primary key was given: keys 1, 2, 3
      // with 2 deleted become 1, 3. An element that leads to no record is kept.
      for (size_t i = 0; i < ft->Len(fp); i++) {
        auto [et, ep] = schema::Indirect(&ft->Elem(), ft->Index(fp, i));
        bool gone = false;
        if (et != nullptr) {
          auto [m1, r1] =
              schema::GetIdentityFieldValuesMap(*et, ep, rel.FieldSchema->PrimaryFields);
          for (const auto& [k, recs] : m1) gone = gone || deleted.count(k) > 0;
        }
        if (gone) continue;
        size_t n = ft->Len(kept.get());
        ft->Resize(kept.get(), n + 1);
        ft->Elem().Copy(ft->Index(kept.get(), n), ft->Index(fp, i));
      }
      ft->Copy(fp, kept.get());
    } else if (ft->kind() == Kind::kStruct) {
      auto [m1, r1] = schema::GetIdentityFieldValuesMap(*ft, fp, rel.FieldSchema->PrimaryFields);
      bool gone = false;
      for (const auto& [k, recs] : m1) gone = gone || deleted.count(k) > 0;
      if (!gone) continue;
      ResetField(*rel.Field, owner);
      // With a join table the link is not held in the owner. Otherwise the owner's own key is
      // cleared too, or a later save could write the old link again.
      if (rel.JoinTable != nullptr) continue;
      for (const auto& ref : rel.References) {
        if (ref->OwnPrimaryKey || !ref->PrimaryValue.empty()) continue;
        void* p = ref->ForeignKey->ReflectValueOf(owner);
        ref->ForeignKey->FieldType->ops().destroy(p);
        ref->ForeignKey->FieldType->ops().construct(p);
      }
    }
  }
  return Error;
}

}  // namespace norq::velmar
