/*
 * Fills the relation fields of owners that were already read, by sending further queries. Preload
 * splits each requested path into its first relation and the rest, groups the rests by relation
 * and calls preload for each. That function maps the owners' key values to the owner records,
 * queries the related rows with an IN condition, resets the owners' fields and then gives each row
 * to the owners its key leads to. With a join table the map is first rewritten from owner keys to
 * related keys. The map holds raw owner addresses, so the owners must not move in between.
 */
#include "velmar/callbacks/preload.h"

#include "base/gofmt.h"
#include "reflect/go_format.h"
#include "velmar/callbacks/delete.h"
#include "velmar/callbacks/values.h"
#include "velmar/errors.h"
#include "velmar/statement.h"
#include "velmar/utils/utils.h"

namespace norq::velmar::steps {

namespace {

// Turns the field values into one text key for looking records up in an identity map. The fields
// must come in the same order as those the map was built from, or composite keys will not match.
std::string KeyOf(void* rec, const std::vector<schema::Field*>& fields) {
  std::vector<reflect::Dynamic> parts;
  for (schema::Field* f : fields) {
    clause::Value v = f->ValueOf(rec).first;
    parts.push_back(v.AsDynamic() ? *v.AsDynamic() : reflect::Dynamic());
  }
  return utils::ToStringKey(parts);
}

// The relation field of every owner set to its zero form: an empty list
// for list relations, the zero record (or nil reference) otherwise.
void ResetField(const schema::Relationship& rel, void* owner) {
  Ref storage{rel.Field->FieldType, rel.Field->ReflectValueOf(owner)};
  if (rel.Type == schema::HasMany || rel.Type == schema::Many2Many) {
    // Allocates through nil references, so that even a field that is a pointer to a list ends up
    // with an empty list behind it.
    while (storage.type->kind() == reflect::Kind::kPointer) {
      void* target = storage.type->Pointee(storage.addr);
      if (target == nullptr) target = storage.type->Allocate(storage.addr);
      storage = Ref{&storage.type->Elem(), target};
    }
    if (storage.type->kind() == reflect::Kind::kSlice) storage.type->MakeEmpty(storage.addr);
    return;
  }
  // Ends the old value and builds a fresh one at the same address; the two calls must stay
  // together, or the storage would hold a dead value.
  storage.type->ops().destroy(storage.addr);
  storage.type->ops().construct(storage.addr);
}

// Stores one loaded record (as the results list holds it) into an owner's
// relation field: the field itself, or appended to the field's list.
void AssignTo(const schema::Relationship& rel, void* owner, Ref stored, Ref record) {
  Ref storage{rel.Field->FieldType, rel.Field->ReflectValueOf(owner)};
  // The field has the very type the results list holds, such as a reference to a record, so it is
  // copied without following it.
  if (storage.type == stored.type) {
    storage.type->Copy(storage.addr, stored.addr);
    return;
  }
  while (storage.type->kind() == reflect::Kind::kPointer) {
    void* target = storage.type->Pointee(storage.addr);
    if (target == nullptr) target = storage.type->Allocate(storage.addr);
    storage = Ref{&storage.type->Elem(), target};
  }
  if (storage.type->kind() == reflect::Kind::kSlice) {
    const reflect::TypeInfo& et = storage.type->Elem();
    size_t n = storage.type->Len(storage.addr);
    // A list field may hold the stored form (references) or plain records, so both types are
    // tried; when neither matches, the list is left as it is.
    if (&et == stored.type) {
      storage.type->Resize(storage.addr, n + 1);
      et.Copy(storage.type->Index(storage.addr, n), stored.addr);
    } else if (&et == record.type) {
      storage.type->Resize(storage.addr, n + 1);
      et.Copy(storage.type->Index(storage.addr, n), record.addr);
    }
  } else if (storage.type == record.type) {
    storage.type->Copy(storage.addr, record.addr);
  }
}

// A list of references to records of s for the nested query, or, for a
// model that was not registered, a fresh list of the relation field's own
// list type.
base::Error ResultsList(const schema::Relationship& rel, const schema::Schema& s,
                        reflect::Dynamic* out) {
  base::Error err = MakeSlice(s, out);
  const reflect::TypeInfo* ft = rel.Field->IndirectFieldType;
  // Success returns here as well; only a failed MakeSlice for a list field goes on to the fallback
  // below.
  if (!err || ft->kind() != reflect::Kind::kSlice) return err;
  std::shared_ptr<void> v = ft->New();
  ft->MakeEmpty(v.get());
  *out = reflect::Dynamic(*ft, std::move(v));
  return {};
}

}  // namespace

void Preload(DB& db) {
  if (db.Error) return;
  Statement& stmt = *db.Statement;
  if (stmt.Preloads.empty()) return;
  if (!stmt.Schema) {
    db.AddError(base::Errorf("%w: preloading needs a model", ErrModelValueRequired));
    return;
  }
  // Relation name to the rest of each longer path and its conditions. Paths "Pets" and "Pets.Toys"
  // give one entry, Pets, holding Toys; the conditions of "Pets" itself are looked up in the
  // second loop.
  std::map<std::string, std::map<std::string, clause::List>> preloadMap;
  for (const auto& [path, conds] : stmt.Preloads) {
    size_t dot = path.find('.');
    std::string head = path.substr(0, dot);
    std::string rest = dot == std::string::npos ? "" : path.substr(dot + 1);
    if (head == clause::kAssociations) {
      for (const auto& [name, rel] : stmt.Schema->Relationships.Relations) {
        // The wildcard skips relations that belong to another schema.
        if (rel->Schema != stmt.Schema.get()) continue;
        // Indexing makes the entry even when the path has no rest, which is what gets a relation
        // without nested paths loaded.
        auto& entry = preloadMap[name];
        if (!rest.empty()) entry[rest] = conds;
      }
    } else {
      auto& entry = preloadMap[head];
      if (!rest.empty()) entry[rest] = conds;
    }
  }
  for (const auto& [name, nested] : preloadMap) {
    auto it = stmt.Schema->Relationships.Relations.find(name);
    if (it == stmt.Schema->Relationships.Relations.end()) {
      db.AddError(
          base::Errorf("%s: %w for schema %s", name, ErrUnsupportedRelation, stmt.Schema->Name));
      continue;
    }
    // Only a path that names the relation alone carries conditions for it; a relation reached just
    // through "Pets.Toys" is loaded without any.
    auto own = stmt.Preloads.find(name);
    preload(db, *it->second, own == stmt.Preloads.end() ? clause::List{} : own->second, nested);
  }
}

void preload(DB& db, const schema::Relationship& rel, const clause::List& conds,
             const std::map<std::string, clause::List>& nested) {
  Statement& stmt = *db.Statement;
  const ReflectValue& owners = stmt.ReflectValue;
  if (!owners.IsValid()) return;

  velmar::Session fresh;
  fresh.NewDB = true;
  velmar::Session inner;
  inner.SkipHooks = stmt.SkipHooks;
  DBPtr base = db.Session(fresh)->Model(clause::Value())->Session(inner);
  for (auto& [k, v] : stmt.Settings.Snapshot()) base->Statement->Settings.Store(k, v);
  // A session carries the error recorded so far; a relation that failed
  // before must not keep the next one from loading.
  base->Error = base::Error();

  // Equalities with fixed values, added to each nested query.
  std::vector<clause::ExprPtr> fixed;
  std::vector<std::string> relForeignKeys;
  std::vector<schema::Field*> relForeignFields, foreignFields;
  schema::IdentityMap identityMap;
  schema::KeyRows foreignValues;

  auto withFixed = [&fixed](DBPtr tx) {
    if (!fixed.empty()) tx = tx->Clauses({std::make_shared<clause::Where>(fixed)});
    return tx;
  };

  if (rel.JoinTable != nullptr) {
    std::vector<std::string> joinForeignKeys;
    std::vector<schema::Field*> joinForeignFields, joinRelForeignFields;
    // Each reference plays one of three parts: a key taken from the owner, a fixed value, or a key
    // of the related record. The name and field lists are pushed together, so equal positions
    // belong to the same column.
    for (const auto& ref : rel.References) {
      if (ref->OwnPrimaryKey) {
        joinForeignKeys.push_back(ref->ForeignKey->DBName);
        joinForeignFields.push_back(ref->ForeignKey);
        foreignFields.push_back(ref->PrimaryKey);
      } else if (!ref->PrimaryValue.empty()) {
        fixed.push_back(
            std::make_shared<clause::Eq>(Col("", ref->ForeignKey->DBName), ref->PrimaryValue));
      } else {
        joinRelForeignFields.push_back(ref->ForeignKey);
        relForeignKeys.push_back(ref->PrimaryKey->DBName);
        relForeignFields.push_back(ref->PrimaryKey);
      }
    }
    auto [joinIdentityMap, joinForeignValues] =
        schema::GetIdentityFieldValuesMap(*owners.Type, owners.Addr, foreignFields);
    // No owner has a key to look for, so no query is sent and the relation fields stay as they
    // are.
    if (joinForeignValues.empty()) return;

    reflect::Dynamic joinResults;
    if (base::Error err = MakeSlice(*rel.JoinTable, &joinResults)) {
      db.AddError(err);
      return;
    }
    auto [column, values] =
        KeyOperands(std::string(clause::kCurrentTable), joinForeignKeys, joinForeignValues);
    DBPtr jq = withFixed(base->Model(NewRecord(*rel.JoinTable)));
    db.AddError(jq->Where(clause::Value(std::make_shared<clause::IN>(column, values)))
                    ->Find(joinResults)
                    ->Error);

    Ref joins = Deref(Ref{joinResults.Type(), joinResults.Mutable()});
    for (size_t i = 0; i < Len(joins); i++) {
      Ref row = Deref(At(joins, i));
      if (!IsRecord(row.type)) continue;
      auto found = joinIdentityMap.find(KeyOf(row.addr, joinForeignFields));
      if (found == joinIdentityMap.end()) continue;
      // Join rows (1, 20), (1, 21) and (2, 21) turn a map by owner key into one by related key: 20
      // leads to owner 1, and 21 to owners 1 and 2.
      auto& slot = identityMap[KeyOf(row.addr, joinRelForeignFields)];
      slot.insert(slot.end(), found->second.begin(), found->second.end());
    }
    foreignValues =
        schema::GetIdentityFieldValuesMap(*joins.type, joins.addr, joinRelForeignFields).second;
  } else {
    // Without a join table the reference tells which side holds the key: either the related table
    // points at the owner's primary key, or the owner's foreign key points at the related primary
    // key.
    for (const auto& ref : rel.References) {
      if (ref->OwnPrimaryKey) {
        relForeignKeys.push_back(ref->ForeignKey->DBName);
        relForeignFields.push_back(ref->ForeignKey);
        foreignFields.push_back(ref->PrimaryKey);
      } else if (!ref->PrimaryValue.empty()) {
        fixed.push_back(
            std::make_shared<clause::Eq>(Col("", ref->ForeignKey->DBName), ref->PrimaryValue));
      } else {
        relForeignKeys.push_back(ref->PrimaryKey->DBName);
        relForeignFields.push_back(ref->PrimaryKey);
        foreignFields.push_back(ref->ForeignKey);
      }
    }
    auto [m, rows] = schema::GetIdentityFieldValuesMap(*owners.Type, owners.Addr, foreignFields);
    if (rows.empty()) return;
    identityMap = std::move(m);
    foreignValues = std::move(rows);
  }

  DBPtr tx = withFixed(base->Model(NewRecord(*rel.FieldSchema)));
  // The rest of each path travels with the nested query, whose own preload step repeats this work
  // one level down.
  for (const auto& [path, c] : nested) tx = tx->Preload(path, c);

  reflect::Dynamic results;
  if (base::Error err = ResultsList(rel, *rel.FieldSchema, &results)) {
    db.AddError(err);
    return;
  }
  auto [column, values] =
      KeyOperands(std::string(clause::kCurrentTable), relForeignKeys, foreignValues);
  // Owners without join rows leave no values here. The query is skipped, but the fields are still
  // reset below, so such owners get an empty list.
  if (!values.empty()) {
    clause::List inline_conds;
    for (const clause::Value& c : conds) {
      // A scope changes the handle at once, before the IN condition is added, while other
      // conditions are collected for Find. Passed on as a condition, a scope would write nothing.
      const auto* scope = dynamic_cast<const PreloadScope*>(c.AsExpression());
      if (scope != nullptr) {
        tx = scope->Func(tx);
      } else {
        inline_conds.push_back(c);
      }
    }
    db.AddError(tx->Where(clause::Value(std::make_shared<clause::IN>(column, values)))
                    ->Find(results, inline_conds)
                    ->Error);
  }

  Ref target{owners.Type, owners.Addr};
  // The reset must come before the assignments, because AssignTo appends to lists: an owner that
  // already held two pets would otherwise keep them and receive the loaded ones as well.
  if (IsList(target.type)) {
    for (size_t i = 0; i < Len(target); i++) {
      Ref owner = Deref(At(target, i));
      if (IsRecord(owner.type)) ResetField(rel, owner.addr);
    }
  } else if (IsRecord(target.type)) {
    ResetField(rel, target.addr);
  }

  Ref list = Deref(Ref{results.Type(), results.Mutable()});
  for (size_t i = 0; i < Len(list); i++) {
    Ref stored = At(list, i);
    Ref record = Deref(stored);
    if (!IsRecord(record.type)) continue;
    auto found = identityMap.find(KeyOf(record.addr, relForeignFields));
    if (found == identityMap.end()) {
      // The shared_ptr built here owns nothing; the record still belongs to results and is only
      // lent to the message.
      db.AddError(base::Errorf(
          "failed to assign association %#v, make sure foreign fields exists",
          reflect::Dynamic(*record.type,
                           std::shared_ptr<void>(std::shared_ptr<void>(), record.addr))));
      continue;
    }
    for (void* owner : found->second) AssignTo(rel, owner, stored, record);
  }
}

}  // namespace norq::velmar::steps
