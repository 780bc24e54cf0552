/*
 * Builds a SELECT from the parts of a statement and, outside a dry run, sends it and scans the
 * rows into the destination. BuildQuerySQL adds the schema's own clauses and the key conditions,
 * chooses the columns, turns joins into a FROM clause and then writes the text from the clauses
 * the statement holds. The row step calls it as well and reads the rows in its own way, so the
 * building must stay apart from the sending.
 */
#include "velmar/callbacks/query.h"

#include "velmar/callbacks/values.h"
#include "velmar/scan.h"
#include "velmar/statement.h"

namespace norq::velmar::steps {

namespace {

// The record type of the target: the record itself, or a list's element
// with pointers followed.
const reflect::TypeInfo* RecordTypeOf(const ReflectValue& rv) {
  const reflect::TypeInfo* t = rv.Type;
  if (IsList(t)) t = &t->Elem();
  while (t != nullptr && t->kind() == reflect::Kind::kPointer) t = &t->Elem();
  return t;
}

}  // namespace

void Query(DB& db) {
  if (db.Error) return;
  BuildQuerySQL(db);
  // Building can record an error too, and a statement written only in part must not be sent.
  if (db.Config->DryRun || db.Error) return;
  Statement& stmt = *db.Statement;
  QueryAndScan(db, [&stmt](const base::Context& ctx, sql::Rows* rows) {
    return QueryRows(stmt, ctx, rows);
  });
}

void BuildQuerySQL(DB& db) {
  Statement& stmt = *db.Statement;
  if (stmt.Schema && !stmt.Unscoped) {
    for (const auto& c : stmt.Schema->QueryClauses) stmt.AddClause(c);
  }
  if (!stmt.SQL.empty()) return;

  stmt.SQL.reserve(100);
  auto sel = std::make_shared<clause::Select>();
  sel->Distinct = stmt.Distinct;

  const ReflectValue& rv = stmt.ReflectValue;
  // A record destination with its key filled in narrows the query: ID 5 adds id = 5. Zero keys are
  // passed over, so a fresh record adds no condition.
  if (stmt.Schema && rv.IsValid() && rv.Type == stmt.Schema->ModelType) {
    std::vector<clause::ExprPtr> conds;
    for (schema::Field* f : stmt.Schema->PrimaryFields) {
      auto [value, zero] = f->ValueOf(rv.Addr);
      if (!zero) {
        conds.push_back(std::make_shared<clause::Eq>(Col(stmt.Table, f->DBName), value));
      }
    }
    if (!conds.empty()) stmt.AddClause(std::make_shared<clause::Where>(std::move(conds)));
  }

  if (!stmt.Selects.empty()) {
    for (const std::string& name : stmt.Selects) {
      schema::Field* f = stmt.Schema ? stmt.Schema->LookUpField(name) : nullptr;
      if (f == nullptr) {
        // A name the schema does not know, such as count(*), is passed on as given instead of
        // being mapped to a field's column.
        sel->Columns.push_back(clause::Column{"", name, "", true});
      } else {
        sel->Columns.push_back(Col("", f->DBName));
      }
    }
  } else if (stmt.Schema && !stmt.Omits.empty()) {
    auto [selection, restricted] = stmt.SelectAndOmitColumns(false, false);
    (void)restricted;
    for (const std::string& name : stmt.Schema->DBNames) {
      auto it = selection.find(name);
      // Only names marked false are left out; a name missing from the selection is still read.
      if (it != selection.end() && !it->second) continue;
      sel->Columns.push_back(Col(stmt.Table, name));
    }
  } else if (stmt.Schema && rv.IsValid()) {
    const reflect::TypeInfo* rt = RecordTypeOf(rv);
    bool queryFields = db.Config->QueryFields;
    // A destination of another record type, say one with just ID and Name, has its own columns
    // listed, so the rest of the model's columns are not read.
    if (!queryFields && rt != stmt.Schema->ModelType && (IsRecord(rv.Type) || IsList(rv.Type))) {
      queryFields = true;
    }
    if (queryFields) {
      // A separate statement parses the destination's type, so stmt keeps the schema of its model.
      Statement scratch;
      scratch.DB = &db;
      const reflect::Dynamic* dest = stmt.Dest.AsDynamic();
      if (dest != nullptr && !scratch.Parse(dest->Type()) &&
          (db.Config->QueryFields || scratch.Schema->ModelType != stmt.Schema->ModelType)) {
        for (const std::string& name : scratch.Schema->DBNames) {
          sel->Columns.push_back(Col(stmt.Table, name));
        }
      }
    }
  }

  if (!stmt.Joins.empty()) {
    // Once tables are joined, a bare * would bring in the columns of every table, with names such
    // as id appearing twice; the model's columns are therefore listed with their table.
    if (stmt.Selects.empty() && stmt.Schema) {
      sel->Columns.clear();
      for (const std::string& name : stmt.Schema->DBNames) {
        sel->Columns.push_back(Col(stmt.Table, name));
      }
    }
    auto from = std::make_shared<clause::From>();
    if (auto it = stmt.Clauses.find("FROM"); it != stmt.Clauses.end()) {
      if (auto old = std::dynamic_pointer_cast<const clause::From>(it->second.Expression)) {
        from->Joins = old->Joins;
      }
    }
    for (const join& j : stmt.Joins) {
      std::shared_ptr<schema::Relationship> rel;
      if (stmt.Schema) {
        auto it = stmt.Schema->Relationships.Relations.find(j.Name);
        if (it != stmt.Schema->Relationships.Relations.end()) rel = it->second;
      }
      // A name that is no relation is taken as join text, with its conditions as arguments.
      if (!rel) {
        clause::Join raw;
        raw.Expression = std::make_shared<clause::NamedExpr>(j.Name, j.Conds);
        from->Joins.push_back(std::move(raw));
        continue;
      }
      const std::string& alias = rel->Name;
      for (const std::string& s : rel->FieldSchema->DBNames) {
        sel->Columns.push_back(Col(alias, s, alias + "__" + s));
      }
      std::vector<clause::ExprPtr> on;
      // For an owner that holds tag_id, this compares the current table's tag_id with the alias's
      // id; where the related table holds the key, the sides change places.
      for (const auto& ref : rel->References) {
        if (ref->OwnPrimaryKey) {
          on.push_back(std::make_shared<clause::Eq>(
              Col(std::string(clause::kCurrentTable), ref->PrimaryKey->DBName),
              Col(alias, ref->ForeignKey->DBName)));
        } else if (!ref->PrimaryValue.empty()) {
          on.push_back(
              std::make_shared<clause::Eq>(Col(alias, ref->ForeignKey->DBName), ref->PrimaryValue));
        } else {
          on.push_back(std::make_shared<clause::Eq>(
              Col(std::string(clause::kCurrentTable), ref->ForeignKey->DBName),
              Col(alias, ref->PrimaryKey->DBName)));
        }
      }
      clause::Join lj;
      lj.Type = clause::LeftJoin;
      lj.Table = clause::Table{rel->FieldSchema->Table, alias};
      lj.ON = clause::Where(std::move(on));
      from->Joins.push_back(std::move(lj));
    }
    // The joins now live in the FROM clause; clearing the list keeps a second build from adding
    // them again.
    stmt.Joins.clear();
    stmt.AddClause(from);
  } else {
    stmt.AddClauseIfNotExists(std::make_shared<clause::From>());
  }

  // A SELECT clause the statement already has wins over the columns gathered here.
  stmt.AddClauseIfNotExists(sel);
  stmt.Build(stmt.BuildClauses);
}

}  // namespace norq::velmar::steps
