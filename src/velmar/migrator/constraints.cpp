/*
 * Creates, drops and looks up check and relationship constraints. All three operations first pass
 * the given name to GuessConstraintAndTable, which turns a constraint name or a field name into a
 * definition and the table that carries it. They then build their SQL from that answer, so they
 * agree on the same constraint for the same name.
 */
#include "base/gofmt.h"
#include "velmar/migrator/migrator.h"
#include "velmar/schema/field.h"
#include "velmar/statement.h"

namespace norq::velmar::migrator {
namespace {

// The table a relationship's constraint lives on.
std::string RelationTable(const schema::Relationship& rel, const velmar::Statement& stmt) {
  // For these two kinds the constraint sits on the related table: if users has many orders, it is
  // placed on orders. A many-to-many constraint sits on the join table, and other kinds stay on
  // the statement's own table.
  if ((rel.Type == schema::HasOne || rel.Type == schema::HasMany) && rel.FieldSchema) {
    return rel.FieldSchema->Table;
  }
  if (rel.Type == schema::Many2Many && rel.JoinTable) return rel.JoinTable->Table;
  return stmt.Table;
}

// The name a guess settles on: the found constraint's or check's own.
std::string GuessedName(const GuessedConstraint& g, const std::string& name) {
  if (g.Constraint) return g.Constraint->Name;
  if (g.Check) return g.Check->Name;
  return name;
}

}  // namespace

// Tries the name in a fixed order: a check's name, a relationship constraint's name, then a field.
// For a field, a check on it wins over a relationship's constraint. At most one of the two
// definitions is set, and the table is filled in even when nothing matches.
GuessedConstraint Migrator::GuessConstraintAndTable(velmar::Statement& stmt,
                                                    const std::string& name) {
  if (!stmt.Schema) return {std::nullopt, std::nullopt, stmt.Table};
  const schema::Schema& s = *stmt.Schema;
  std::map<std::string, schema::Check> checks = schema::ParseCheckConstraints(s);
  if (auto it = checks.find(name); it != checks.end()) {
    return {std::nullopt, it->second, stmt.Table};
  }
  for (const auto& [key, rel] : s.Relationships.Relations) {
    std::optional<schema::Constraint> c = schema::ParseConstraint(*rel);
    if (c && c->Name == name) return {c, std::nullopt, RelationTable(*rel, stmt)};
  }
  if (const schema::Field* f = s.LookUpField(name)) {
    for (const auto& [key, chk] : checks) {
      if (chk.Field == f) return {std::nullopt, chk, stmt.Table};
    }
    for (const auto& [key, rel] : s.Relationships.Relations) {
      std::optional<schema::Constraint> c = schema::ParseConstraint(*rel);
      if (c && rel->Field == f) return {c, std::nullopt, RelationTable(*rel, stmt)};
    }
  }
  return {std::nullopt, std::nullopt, s.Table};
}

base::Error Migrator::CreateConstraint(const clause::Value& value, const std::string& name) {
  return RunWithValue(value, [&](velmar::Statement& stmt) -> base::Error {
    GuessedConstraint g = GuessConstraintAndTable(stmt, name);
    if (g.Check) {
      return Exec(
          "ALTER TABLE ? ADD CONSTRAINT ? CHECK (?)",
          {CurrentTable(stmt), ColumnRef(g.Check->Name), clause::Expr(g.Check->Constraint)});
    }
    if (g.Constraint) {
      // A table expression on the statement takes precedence over the guessed table.
      clause::Value table =
          stmt.TableExpr ? clause::Value(std::shared_ptr<const clause::Expression>(stmt.TableExpr))
                         : clause::Value(TableRef(g.Table));
      auto [sql, vars] = buildConstraint(*g.Constraint);
      // The table must be first, because its placeholder precedes those in the constraint's SQL
      // and values are matched by position.
      clause::List all = {table};
      all.insert(all.end(), vars.begin(), vars.end());
      return Exec("ALTER TABLE ? ADD " + sql, std::move(all));
    }
    // A name that matches nothing is reported as success without running any SQL.
    return {};
  });
}

base::Error Migrator::DropConstraint(const clause::Value& value, const std::string& name) {
  return RunWithValue(value, [&](velmar::Statement& stmt) {
    GuessedConstraint g = GuessConstraintAndTable(stmt, name);
    // If the model does not describe the constraint, the given name is used unchanged, so one
    // known only to the database can still be dropped.
    return Exec("ALTER TABLE ? DROP CONSTRAINT ?",
                {TableRef(g.Table), ColumnRef(GuessedName(g, name))});
  });
}

bool Migrator::HasConstraint(const clause::Value& value, const std::string& name) {
  bool found = false;
  RunWithValue(value, [&](velmar::Statement& stmt) {
    std::string database = Through(Config.DB)->CurrentDatabase();
    GuessedConstraint g = GuessConstraintAndTable(stmt, name);
    // Given a field name, the query looks for the constraint's own name on the table that carries
    // it, which may differ from the model's table.
    found = Count(
        "SELECT count(*) FROM INFORMATION_SCHEMA.table_constraints WHERE constraint_schema = ? AND "
        "table_name = ? AND constraint_name = ?",
        {database, g.Table, GuessedName(g, name)}, nullptr);
    return base::Error();
  });
  return found;
}

}  // namespace norq::velmar::migrator
