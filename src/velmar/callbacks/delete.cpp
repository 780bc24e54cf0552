/*
 * Deletes records by their keys, after the dependent rows the caller selected.
 * DeleteBeforeAssociations issues one nested delete per selected has-one, has-many or many-to-many
 * relation; Delete then builds and runs the statement for the records themselves. Delete and the
 * join-table branch both read key rows out of the records and shape them with KeyOperands into an
 * IN condition. A nested failure is put on db, which makes Delete return before touching the
 * owners.
 */
#include "velmar/callbacks/delete.h"

#include "velmar/callbacks/values.h"
#include "velmar/errors.h"
#include "velmar/statement.h"

namespace norq::velmar::steps {

// With table t, columns a and b and rows {1, 2} and {3, 4}, the operands stand for (t.a, t.b) IN
// ((1, 2), (3, 4)). With column a alone and rows {1} and {3} they stand for t.a IN (1, 3). No rows
// give an empty value list, which callers have to consider.
std::pair<clause::Value, clause::List> KeyOperands(const std::string& table,
                                                   const std::vector<std::string>& columns,
                                                   const schema::KeyRows& rows) {
  clause::List values;
  values.reserve(rows.size());
  if (columns.size() == 1) {
    for (const clause::List& row : rows) values.push_back(row[0]);
    return {Col(table, columns[0]), std::move(values)};
  }
  std::vector<clause::Column> cols;
  for (const std::string& c : columns) cols.push_back(Col(table, c));
  for (const clause::List& row : rows) values.push_back(row);
  return {std::move(cols), std::move(values)};
}

namespace {

// If either side holds no Dynamic, the two match only when both are nil. Otherwise the type and
// the held value must both agree.
bool SameValue(const clause::Value& a, const clause::Value& b) {
  const reflect::Dynamic* da = a.AsDynamic();
  const reflect::Dynamic* db = b.AsDynamic();
  if (da == nullptr || db == nullptr) return a.IsNil() && b.IsNil();
  return da->Type() == db->Type() && da->Value() == db->Value();
}

void AddKeyCondition(Statement& stmt, const reflect::TypeInfo& t, void* addr) {
  auto [m, rows] = schema::GetIdentityFieldValuesMap(t, addr, stmt.Schema->PrimaryFields);
  // Without key rows no condition is added, so a missing key shows up as a missing WHERE clause in
  // Delete, not as an empty IN.
  if (rows.empty()) return;
  auto [column, values] = KeyOperands(stmt.Table, stmt.Schema->PrimaryFieldDBNames, rows);
  stmt.AddClause(std::make_shared<clause::Where>(
      std::vector<clause::ExprPtr>{std::make_shared<clause::IN>(column, values)}));
}

bool HasEmptyIN(const std::vector<clause::ExprPtr>& conds) {
  for (const auto& c : conds) {
    if (auto in = std::dynamic_pointer_cast<const clause::IN>(c); in && in->Values.empty()) {
      return true;
    }
  }
  return false;
}

}  // namespace

void Delete(DB& db) {
  if (db.Error) return;
  Statement& stmt = *db.Statement;
  // The schema's delete clauses go in before SQL is tested; Unscoped leaves them out.
  if (stmt.Schema && !stmt.Unscoped) {
    for (const auto& c : stmt.Schema->DeleteClauses) stmt.AddClause(c);
  }
  if (stmt.SQL.empty()) {
    stmt.SQL.reserve(100);
    stmt.AddClauseIfNotExists(std::make_shared<clause::Delete>());
    if (stmt.Schema) {
      const ReflectValue& rv = stmt.ReflectValue;
      if (rv.IsValid()) AddKeyCondition(stmt, *rv.Type, rv.Addr);
      // A destination given by reference beside a different model: the
      // model's keys narrow the delete too.
      if (rv.IsValid() && !stmt.Model.IsNil() && !SameValue(stmt.Dest, stmt.Model)) {
        ReflectValue model;
        // A model that cannot be resolved adds no keys and raises no error here.
        if (!ResolveReflectValue(stmt.Model, false, &model) && model.IsValid()) {
          AddKeyCondition(stmt, *model.Type, model.Addr);
        }
      }
    }
    stmt.AddClauseIfNotExists(std::make_shared<clause::From>());
    stmt.Build(stmt.BuildClauses);
  }
  // Looks at the clauses, not the SQL text, and so must follow the block above, which may add the
  // key conditions. It precedes the DryRun return, so a dry run reports a missing condition too.
  // An earlier error is left to stand alone.
  if (stmt.Clauses.find("WHERE") == stmt.Clauses.end() && !db.Config->AllowGlobalUpdate &&
      !db.Error) {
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

void DeleteBeforeAssociations(DB& db) {
  if (db.Error) return;
  Statement& stmt = *db.Statement;
  if (!stmt.Schema) return;
  auto [sel, restricted] = stmt.SelectAndOmitColumns(true, false);
  // Relations are deleted only under a restricted selection; a plain delete leaves them alone.
  if (!restricted) return;
  const ReflectValue& rv = stmt.ReflectValue;
  if (!rv.IsValid()) return;

  for (const auto& [name, selected] : sel) {
    if (!selected) continue;
    auto it = stmt.Schema->Relationships.Relations.find(name);
    // The selection also holds ordinary column names, which are passed over here.
    if (it == stmt.Schema->Relationships.Relations.end()) continue;
    const schema::Relationship& rel = *it->second;
    velmar::Session fresh;
    // Each nested delete starts from a new session, so the conditions of the outer delete do not
    // carry over into it.
    fresh.NewDB = true;

    if (rel.Type == schema::HasOne || rel.Type == schema::HasMany) {
      std::vector<clause::ExprPtr> conds = rel.ToQueryConditions(*rv.Type, rv.Addr);
      reflect::Dynamic instance = NewRecord(*rel.FieldSchema);
      DBPtr tx = db.Session(fresh)->Model(instance);
      if (stmt.Unscoped) tx = tx->Unscoped();
      std::vector<std::string> nested;
      std::string prefix = rel.Name + ".";
      // Passes the deeper part of the selection on. For relation Orders, the selects "Orders" and
      // "Orders.Items" give the nested list "Items"; "Orders" itself lacks the dot and adds
      // nothing. The associations marker is handed down unchanged, so it applies at the next level
      // as well.
      for (const std::string& s : stmt.Selects) {
        if (s == clause::kAssociations) {
          nested.push_back(s);
        } else if (s.compare(0, prefix.size(), prefix) == 0) {
          nested.push_back(s.substr(prefix.size()));
        }
      }
      if (!nested.empty()) {
        reflect::Slice<std::string> list(nested);
        tx = tx->Select(reflect::Dynamic::Of(std::move(list)));
      }
      // An empty IN means the owners have no key to match, so this relation has no rows to delete.
      if (HasEmptyIN(conds)) continue;
      tx = tx->Clauses({std::make_shared<clause::Where>(std::move(conds))})->Delete(instance);
      if (db.AddError(tx->Error)) return;
    } else if (rel.Type == schema::Many2Many) {
      // Only join rows are deleted; the records on the far side of the relation stay.
      const schema::Schema& join = *rel.JoinTable;
      std::vector<clause::ExprPtr> conds;
      std::vector<schema::Field*> keyFields;
      std::vector<std::string> columns;
      for (const auto& ref : rel.References) {
        if (ref->OwnPrimaryKey) {
          // Both vectors grow together, so the owner's key field at one position pairs with the
          // join column at the same position.
          keyFields.push_back(ref->PrimaryKey);
          columns.push_back(ref->ForeignKey->DBName);
        } else if (!ref->PrimaryValue.empty()) {
          // A reference with a fixed value narrows the delete to the join rows that carry this
          // value.
          conds.push_back(std::make_shared<clause::Eq>(Col(join.Table, ref->ForeignKey->DBName),
                                                       ref->PrimaryValue));
        }
      }
      reflect::Dynamic instance = NewRecord(join);
      DBPtr tx = db.Session(fresh)->Model(instance)->Table(join.Table);
      auto [m, rows] = schema::GetIdentityFieldValuesMap(*rv.Type, rv.Addr, keyFields);
      auto [column, values] = KeyOperands(join.Table, columns, rows);
      conds.push_back(std::make_shared<clause::IN>(column, values));
      tx = tx->Clauses({std::make_shared<clause::Where>(std::move(conds))})->Delete(instance);
      if (db.AddError(tx->Error)) return;
    }
  }
}

}  // namespace norq::velmar::steps
