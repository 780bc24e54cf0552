/*
 * Creates, drops, finds and renames single indexes of a model or of a table given by name.
 * Creating, dropping and finding resolve the name against the parsed model first, so a field name
 * can stand for its index, while renaming takes both names literally. Each operation runs inside
 * RunWithValue, so a value that fails to parse ends it before any SQL.
 */
#include "base/gofmt.h"
#include "velmar/migrator/migrator.h"
#include "velmar/schema/field.h"
#include "velmar/statement.h"

namespace norq::velmar::migrator {
namespace {

// A name the model does not know comes back unchanged, as does any name on a bare table, which has
// no schema. That lets indexes declared outside the model be dropped or found.
std::string ResolveIndex(const velmar::Statement& stmt, const std::string& name) {
  std::optional<schema::Index> idx = schema::LookIndex(stmt.Schema.get(), name);
  return idx ? idx->Name : name;
}

}  // namespace

base::Error Migrator::CreateIndex(const clause::Value& value, const std::string& name) {
  return RunWithValue(value, [&](velmar::Statement& stmt) -> base::Error {
    std::optional<schema::Index> idx = schema::LookIndex(stmt.Schema.get(), name);
    // Creating needs the index's fields and class, so an unresolved name is an error here instead
    // of being used as given.
    if (!idx) return base::Errorf("failed to create index with name %s", name);
    std::shared_ptr<velmar::Migrator> m = Through(Config.DB);
    // The dialect's migrator may write index options its own way. m stays in a local because
    // builder points into the object it holds.
    auto* builder = dynamic_cast<BuildIndexOptionsInterface*>(m.get());
    clause::List opts = builder ? builder->BuildIndexOptions(idx->Fields, stmt)
                                : Migrator::BuildIndexOptions(idx->Fields, stmt);
    std::string sql = "CREATE ";
    if (!idx->Class.empty()) sql += idx->Class + " ";
    // The adjacent placeholders put the option list straight after the table, as in
    // "migr_widgets"("name").
    sql += "INDEX ? ON ??";
    if (!idx->Type.empty()) sql += " USING " + idx->Type;
    if (!idx->Comment.empty()) sql += " COMMENT '" + idx->Comment + "'";
    if (!idx->Option.empty()) sql += " " + idx->Option;
    return Exec(sql, {ColumnRef(idx->Name), CurrentTable(stmt), clause::Value(std::move(opts))});
  });
}

base::Error Migrator::DropIndex(const clause::Value& value, const std::string& name) {
  return RunWithValue(value, [&](velmar::Statement& stmt) {
    return Exec("DROP INDEX ? ON ?", {ColumnRef(ResolveIndex(stmt, name)), CurrentTable(stmt)});
  });
}

// Errors are dropped: a value that does not parse, a failed query and a dry run all answer false.
bool Migrator::HasIndex(const clause::Value& value, const std::string& name) {
  bool found = false;
  RunWithValue(value, [&](velmar::Statement& stmt) {
    std::string database = Through(Config.DB)->CurrentDatabase();
    found = Count(
        "SELECT count(*) FROM information_schema.statistics WHERE table_schema = ? AND "
        "table_name = ? AND index_name = ?",
        {database, stmt.Table, ResolveIndex(stmt, name)}, nullptr);
    return base::Error();
  });
  return found;
}

base::Error Migrator::RenameIndex(const clause::Value& value, const std::string& oldName,
                                  const std::string& newName) {
  return RunWithValue(value, [&](velmar::Statement& stmt) {
    return Exec("ALTER TABLE ? RENAME INDEX ? TO ?",
                {CurrentTable(stmt), ColumnRef(oldName), ColumnRef(newName)});
  });
}

}  // namespace norq::velmar::migrator
