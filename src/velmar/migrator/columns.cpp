/*
 * Column operations of the generic migrator. Each one runs inside RunWithValue, which supplies a
 * statement for the given model or table name, and builds its SQL from that statement's table and
 * the resolved column. Adding and altering need a model field, since the column type comes from
 * it; dropping, renaming and looking up also work with a bare column name.
 */
#include "base/gofmt.h"
#include "velmar/migrator/column_type.h"
#include "velmar/migrator/migrator.h"
#include "velmar/schema/field.h"
#include "velmar/statement.h"

namespace norq::velmar::migrator {
namespace {

// The column a name stands for: a field's column (looked up by column name,
// then by field name), else the name itself.
std::string ResolveColumn(const velmar::Statement& stmt, const std::string& name) {
  if (stmt.Schema) {
    if (const schema::Field* f = stmt.Schema->LookUpField(name)) return f->DBName;
  }
  return name;
}

// Returns null both when there is no model and when the model lacks the name, so callers can
// refuse instead of falling back to the raw name.
const schema::Field* FindField(const velmar::Statement& stmt, const std::string& name) {
  return stmt.Schema ? stmt.Schema->LookUpField(name) : nullptr;
}

}  // namespace

base::Error Migrator::AddColumn(const clause::Value& value, const std::string& name) {
  return RunWithValue(value, [&](velmar::Statement& stmt) -> base::Error {
    const schema::Field* f = FindField(stmt, name);
    if (f == nullptr) return base::Errorf("failed to look up field with name: %s", name);
    // An excluded field counts as success, and no SQL is sent.
    if (f->IgnoreMigration) return {};
    // The type is asked for through Through, so that a dialect's own FullDataTypeOf is used.
    return Exec("ALTER TABLE ? ADD ? ?",
                {CurrentTable(stmt), ColumnRef(f->DBName), Through(Config.DB)->FullDataTypeOf(*f)});
  });
}

base::Error Migrator::DropColumn(const clause::Value& value, const std::string& name) {
  return RunWithValue(value, [&](velmar::Statement& stmt) {
    return Exec("ALTER TABLE ? DROP COLUMN ?",
                {CurrentTable(stmt), ColumnRef(ResolveColumn(stmt, name))});
  });
}

base::Error Migrator::AlterColumn(const clause::Value& value, const std::string& field) {
  return RunWithValue(value, [&](velmar::Statement& stmt) -> base::Error {
    const schema::Field* f = FindField(stmt, field);
    if (f == nullptr) return base::Errorf("failed to look up field with name: %s", field);
    // The qualified call binds to this class's DataTypeOf even if a derived class overrides it.
    return Exec("ALTER TABLE ? ALTER COLUMN ? TYPE ?",
                {CurrentTable(stmt), ColumnRef(f->DBName), clause::Expr(Migrator::DataTypeOf(*f))});
  });
}

bool Migrator::HasColumn(const clause::Value& value, const std::string& name) {
  bool found = false;
  RunWithValue(value, [&](velmar::Statement& stmt) {
    std::string database = Through(Config.DB)->CurrentDatabase();
    // The names are passed as plain strings because they are compared with text in the catalogue;
    // the ALTER statements use ColumnRef since they need identifiers.
    found = Count(
        "SELECT count(*) FROM INFORMATION_SCHEMA.columns WHERE table_schema = ? AND table_name = ? "
        "AND column_name = ?",
        {database, stmt.Table, ResolveColumn(stmt, name)}, nullptr);
    return base::Error();
  });
  return found;
}

base::Error Migrator::RenameColumn(const clause::Value& value, const std::string& oldName,
                                   const std::string& newName) {
  return RunWithValue(value, [&](velmar::Statement& stmt) {
    // Both names go through the model, so a field name works on either side; a name the model does
    // not know is used as given.
    return Exec("ALTER TABLE ? RENAME COLUMN ? TO ?",
                {CurrentTable(stmt), ColumnRef(ResolveColumn(stmt, oldName)),
                 ColumnRef(ResolveColumn(stmt, newName))});
  });
}

base::Error Migrator::ColumnTypes(const clause::Value& value, std::vector<ColumnTypePtr>* out) {
  // Cleared before anything can fail, so the caller never sees entries from an earlier call; out
  // must not be null.
  out->clear();
  return RunWithValue(value, [&](velmar::Statement& stmt) -> base::Error {
    std::shared_ptr<sql::Rows> rows;
    base::Error err =
        Config.DB->Session(velmar::Session{})->Table(stmt.Table)->Limit(1)->Rows(&rows);
    if (err) return err;
    if (!rows) return {};
    for (const sql::ColumnType& c : rows->ColumnTypes()) {
      auto ct = std::make_shared<migrator::ColumnType>();
      // Only the description is filled in, so accessors without a fallback, such as PrimaryKey,
      // report false for these columns.
      ct->SQLColumnType = c;
      out->push_back(std::move(ct));
    }
    // The result was not read to its end, so it is closed explicitly.
    rows->Close();
    return {};
  });
}

}  // namespace norq::velmar::migrator
