/*
 * Creates, drops, renames and looks up tables by building SQL text with placeholders and passing
 * the values beside it. Creating and dropping first run their input through ReorderModels without
 * adding tables, then handle one value at a time on a new session and stop at the first error.
 * RunWithValue supplies the statement that holds a value's table and schema. Lookups query
 * information_schema for the current database.
 */
#include <any>
#include <utility>

#include "base/ascii.h"
#include "base/gofmt.h"
#include "velmar/migrator/migrator.h"
#include "velmar/schema/field.h"
#include "velmar/statement.h"

namespace norq::velmar::migrator {
namespace {

// Ignores case, so a column type such as "integer primary key" is recognized too.
bool ContainsPrimaryKey(std::string_view type) {
  return base::ToUpperASCII(type).find("PRIMARY KEY") != std::string::npos;
}

// The text form of the "velmar:table_options" setting.
std::string TableOptions(const DB& db) {
  std::any v;
  if (!db.Get(std::string(kTableOptions), &v)) return "";
  if (const auto* s = std::any_cast<std::string>(&v)) return *s;
  // A null pointer becomes empty text, as building a std::string from it would be undefined.
  if (const auto* c = std::any_cast<const char*>(&v)) return *c ? *c : "";
  return "";
}

}  // namespace

base::Error Migrator::CreateTable(const clause::List& values) {
  for (const clause::Value& value : ReorderModels(values, false)) {
    DBPtr tx = Config.DB->Session(velmar::Session{});
    base::Error err = RunWithValue(value, [&](velmar::Statement& stmt) -> base::Error {
      if (!stmt.Schema)
        return base::Errorf("failed to create table %s: no model given", stmt.Table);
      const schema::Schema& s = *stmt.Schema;
      std::shared_ptr<velmar::Migrator> txm = Through(tx);
      // The text and vars grow together: each "?" takes the next entry of vars, so whatever adds a
      // placeholder must push its value in the same order. The first one is the table itself.
      std::string sql = "CREATE TABLE ? (";
      clause::List vars = {CurrentTable(stmt)};
      bool primaryKeyInType = false;
      for (const std::string& dbName : s.DBNames) {
        auto it = s.FieldsByDBName.find(dbName);
        if (it == s.FieldsByDBName.end() || it->second->IgnoreMigration) continue;
        const schema::Field& field = *it->second;
        sql += "? ?,";
        vars.push_back(ColumnRef(dbName));
        vars.push_back(Through(Config.DB)->FullDataTypeOf(field));
        primaryKeyInType = primaryKeyInType || ContainsPrimaryKey(field.DataType);
      }
      // A table takes one primary key definition, so the separate clause is left out when a
      // column's type already declares it.
      if (!primaryKeyInType && !s.PrimaryFields.empty()) {
        clause::List keys;
        for (const schema::Field* f : s.PrimaryFields) {
          keys.push_back(ColumnRef(f->DBName));
        }
        sql += "PRIMARY KEY ?,";
        vars.push_back(clause::Value(std::move(keys)));
      }

      std::vector<std::string> afterTable;
      for (const auto& [name, idx] : schema::ParseIndexes(s)) {
        // Only the name is kept here; these indexes are created by statements of their own once
        // the table exists.
        if (Config.CreateIndexAfterCreateTable) {
          afterTable.push_back(idx.Name);
          continue;
        }
        if (!idx.Class.empty()) sql += idx.Class + " ";
        sql += "INDEX ? ?";
        if (!idx.Comment.empty()) sql += " COMMENT '" + idx.Comment + "'";
        if (!idx.Option.empty()) sql += " " + idx.Option;
        sql += ",";
        // Uses the migrator's own option builder if it has one; the qualified call otherwise runs
        // this class's version without virtual dispatch.
        auto* builder = dynamic_cast<BuildIndexOptionsInterface*>(txm.get());
        clause::List opts = builder ? builder->BuildIndexOptions(idx.Fields, stmt)
                                    : Migrator::BuildIndexOptions(idx.Fields, stmt);
        vars.push_back(clause::Expr(idx.Name));
        vars.push_back(clause::Value(std::move(opts)));
      }

      if (!Config.DB->Config->DisableForeignKeyConstraintWhenMigrating) {
        for (const auto& [name, rel] : s.Relationships.Relations) {
          std::optional<schema::Constraint> c = schema::ParseConstraint(*rel);
          // A relationship may yield a key that belongs to the other table; that one is not part
          // of this table's definition.
          if (!c || c->Schema != &s) continue;
          auto [text, cvars] = buildConstraint(*c);
          sql += text + ",";
          vars.insert(vars.end(), cvars.begin(), cvars.end());
        }
      }

      for (const auto& [name, chk] : schema::ParseCheckConstraints(s)) {
        sql += "CONSTRAINT ? CHECK (?),";
        vars.push_back(ColumnRef(chk.Name));
        vars.push_back(clause::Expr(chk.Constraint));
      }

      // Each part above ends in a comma, so the last one has to go: "CREATE TABLE ? (? ?,PRIMARY
      // KEY ?," ends up as "CREATE TABLE ? (? ?,PRIMARY KEY ?)". With no parts the text ends in
      // "(" and nothing is removed.
      if (!sql.empty() && sql.back() == ',') sql.pop_back();
      sql += ")";
      sql += TableOptions(*Config.DB);

      base::Error result = tx->Exec(sql, vars)->Error;
      // Skipped altogether if creating the table failed, and ended by the first index that fails.
      for (auto it = afterTable.rbegin(); it != afterTable.rend() && !result; ++it) {
        result = txm->CreateIndex(value, *it);
      }
      return result;
    });
    if (err) return err;
  }
  return {};
}

base::Error Migrator::DropTable(const clause::List& values) {
  clause::List ordered = ReorderModels(values, false);
  // Goes backwards, so models passed as A, B are dropped B first, and plain names, which
  // ReorderModels puts in front, go last.
  for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
    DBPtr tx = Config.DB->Session(velmar::Session{});
    base::Error err = RunWithValue(*it, [&](velmar::Statement& stmt) {
      return tx->Exec("DROP TABLE IF EXISTS ?", {CurrentTable(stmt)})->Error;
    });
    if (err) return err;
  }
  return {};
}

bool Migrator::HasTable(const clause::Value& value, base::Error* err) {
  bool found = false;
  base::Error e = RunWithValue(value, [&](velmar::Statement& stmt) {
    std::string database = Through(Config.DB)->CurrentDatabase();
    base::Error qerr;
    found = Count(
        "SELECT count(*) FROM information_schema.tables WHERE table_schema = ? AND table_name = ? "
        "AND table_type = ?",
        {database, stmt.Table, "BASE TABLE"}, &qerr);
    return qerr;
  });
  if (err) *err = e;
  // A failed query also answers false; a caller that must tell this from a missing table has to
  // pass err.
  return found && !e;
}

// Both sides are resolved before anything is executed, so a model that fails to parse leaves the
// database untouched. A model's own table expression takes precedence over its table name.
base::Error Migrator::RenameTable(const clause::Value& oldName, const clause::Value& newName) {
  auto side = [&](const clause::Value& v, clause::Value* out) -> base::Error {
    if (const std::string* name = v.As<std::string>()) {
      *out = TableRef(*name);
      return {};
    }
    velmar::Statement stmt;
    stmt.DB = Config.DB.get();
    const reflect::Dynamic* d = v.AsDynamic();
    if (base::Error err = stmt.Parse(d ? d->Type() : nullptr)) return err;
    if (stmt.TableExpr) {
      *out = std::shared_ptr<const clause::Expression>(stmt.TableExpr);
    } else {
      *out = TableRef(stmt.Table);
    }
    return {};
  };
  clause::Value from, to;
  if (base::Error err = side(oldName, &from)) return err;
  if (base::Error err = side(newName, &to)) return err;
  return Exec("ALTER TABLE ? RENAME TO ?", {from, to});
}

base::Error Migrator::GetTables(std::vector<std::string>* out) {
  out->clear();
  std::shared_ptr<sql::Rows> rows;
  DBPtr tx = Config.DB->Raw("SELECT TABLE_NAME FROM information_schema.tables where TABLE_SCHEMA=?",
                            {Migrator::CurrentDatabase()});
  base::Error err = tx->Rows(&rows);
  // No rows object and no error counts as success with an empty list.
  if (err || !rows) return err;
  while (rows->Next()) {
    std::string name;
    if (base::Error e = rows->Scan(&name)) {
      rows->Close();
      return e;
    }
    out->push_back(std::move(name));
  }
  // Next returns false at the end of the rows and on a failure alike; Err tells the two apart.
  err = rows->Err();
  rows->Close();
  return err;
}

}  // namespace norq::velmar::migrator
