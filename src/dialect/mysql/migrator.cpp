/*
 * Alters, renames, drops and describes MySQL tables for models, using ALTER and DROP statements
 * and reads of the server's catalogue. Operations on a model run inside RunWithValue, whose
 * statement supplies the table and schema; names are passed as arguments for the ? marks, not
 * pasted into the text. Catalogue reads take their pool from CataloguePool and their context from
 * Ctx. A null pool means that nothing may be asked: listings then come back empty, while renames
 * that need the server's own definition return an error. The dialect's settings decide whether a
 * rename uses the server's direct form or restates the definition.
 */
#include "dialect/mysql/migrator.h"

#include "base/gofmt.h"
#include "dialect/mysql/catalogue.h"
#include "velmar/migrator/column_type.h"
#include "velmar/schema/field.h"
#include "velmar/statement.h"

namespace norq::dialect::mysql {
namespace {

namespace clause = velmar::clause;
namespace schema = velmar::schema;
using Base = velmar::migrator::Migrator;
using velmar::migrator::ColumnRef;

// A text as a string literal of the server's default SQL mode.
std::string Literal(const std::string& text) {
  // Quotes and backslashes are doubled, so it's becomes 'it''s'. The default mode treats a
  // backslash as an escape, and a single one at the end of the text would swallow the closing
  // quote.
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out.push_back(c);
    out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

// Null when the statement has no schema or the schema has no such field; callers must test for it.
const schema::Field* FindField(const velmar::Statement& stmt, const std::string& name) {
  return stmt.Schema ? stmt.Schema->LookUpField(name) : nullptr;
}

}  // namespace

velmar::ConnPool* Migrator::CataloguePool() const {
  const velmar::DB& db = *Config.DB;
  if (db.Config->DryRun) return nullptr;
  // The statement's pool comes before the handle's, so that catalogue reads go where the statement
  // itself would run. The pointer is borrowed from the handle.
  if (db.Statement && db.Statement->ConnPool) return db.Statement->ConnPool.get();
  return db.Config->ConnPool.get();
}

base::Context Migrator::Ctx() const {
  // With the statement's context, a cancelled request also stops its catalogue queries.
  return Config.DB->Statement ? Config.DB->Statement->Context : base::Background();
}

const mysql::Config& Migrator::DialectSettings() const {
  // Static because a reference to it is returned and must outlive the call.
  static const mysql::Config kDefaults;
  const auto* dialector = dynamic_cast<const Dialector*>(Config.Dialector.get());
  return dialector ? dialector->Settings() : kDefaults;
}

std::string Migrator::CurrentDatabase() {
  std::string name;
  velmar::ConnPool* pool = CataloguePool();
  // A failed query gives the same empty name as a dry run, since the return type has no room for
  // an error.
  if (pool == nullptr || mysql::CurrentDatabase(Ctx(), *pool, &name)) return "";
  return name;
}

base::Error Migrator::GetTables(std::vector<std::string>* out) {
  // Cleared before the pool is tested, so a dry run gives an empty list and success, not the
  // caller's old entries.
  out->clear();
  velmar::ConnPool* pool = CataloguePool();
  return pool ? mysql::GetTables(Ctx(), *pool, out) : base::Error();
}

base::Error Migrator::DropTable(const clause::List& values) {
  clause::List ordered = ReorderModels(values, false);
  // Foreign-key checks are a setting of the connection, so the drops and
  // both settings run on one connection of their own.
  return Config.DB->Connection([&](velmar::DBPtr conn) -> base::Error {
    if (base::Error err = conn->Exec("SET FOREIGN_KEY_CHECKS = 0")->Error) return err;
    base::Error result;
    // Walks the ordered models from last to first and stops at the first failure. Tables dropped
    // by then stay dropped, as MySQL commits each DROP TABLE at once.
    for (auto it = ordered.rbegin(); it != ordered.rend() && !result; ++it) {
      result = RunWithValue(*it, [&](velmar::Statement& stmt) {
        // Must go through conn: the migrator's own Exec could pick another connection, where the
        // checks are still on.
        return conn->Exec("DROP TABLE IF EXISTS ?", {CurrentTable(stmt)})->Error;
      });
    }
    // Runs after a failed drop as well, or the connection would go on with its checks off. The
    // drop's error is reported in preference to this one.
    base::Error restore = conn->Exec("SET FOREIGN_KEY_CHECKS = 1")->Error;
    return result ? result : restore;
  });
}

clause::Expr Migrator::FullDataTypeOf(const schema::Field& field) {
  // The call names Base because Through leads back to this override. The comment becomes part of
  // the type text, as in bigint COMMENT 'years of use', so created, added and altered columns all
  // carry it.
  clause::Expr expr = Base::FullDataTypeOf(field);
  if (!field.Comment.empty()) expr.SQL += " COMMENT " + Literal(field.Comment);
  return expr;
}

base::Error Migrator::AlterColumn(const clause::Value& value, const std::string& field) {
  return RunWithValue(value, [&](velmar::Statement& stmt) -> base::Error {
    const schema::Field* f = FindField(stmt, field);
    // MODIFY needs the complete new definition, and the model is its only source here, so an
    // unknown field is an error.
    if (f == nullptr) return base::Errorf("failed to look up field with name: %s", field);
    return Exec("ALTER TABLE ? MODIFY COLUMN ? ?",
                {CurrentTable(stmt), ColumnRef(f->DBName), Through(Config.DB)->FullDataTypeOf(*f)});
  });
}

base::Error Migrator::RenameColumn(const clause::Value& value, const std::string& oldName,
                                   const std::string& newName) {
  return RunWithValue(value, [&](velmar::Statement& stmt) -> base::Error {
    const schema::Field* from = FindField(stmt, oldName);
    const schema::Field* to = FindField(stmt, newName);
    // The old name may be a field, a column of the model or a column only the server knows; the
    // last is used as given.
    std::string old = from ? from->DBName : oldName;
    // The direct form is used only if the model does not know the new name. If it does, CHANGE at
    // the end applies the model's definition along with the name, even on servers that have RENAME
    // COLUMN.
    if (to == nullptr && !DialectSettings().DontSupportRenameColumn) {
      return Exec("ALTER TABLE ? RENAME COLUMN ? TO ?",
                  {CurrentTable(stmt), ColumnRef(old), ColumnRef(newName)});
    }
    if (to == nullptr) {
      // The model does not know the column: its definition is restated as
      // the server has it.
      velmar::ConnPool* pool = CataloguePool();
      std::string definition;
      if (pool != nullptr) {
        if (base::Error err = ColumnDefinition(Ctx(), *pool, stmt.Table, old, &definition)) {
          return err;
        }
      }
      // Reached in a dry run too, where nothing was read. CHANGE without a definition would not
      // parse, so an error is returned before anything is sent.
      if (definition.empty()) {
        return base::Errorf("cannot rename column %s of table %s: its definition is unknown", old,
                            stmt.Table);
      }
      return Exec("ALTER TABLE ? CHANGE ? ? " + definition,
                  {CurrentTable(stmt), ColumnRef(old), ColumnRef(newName)});
    }
    // CHANGE restates the column's definition, so servers without RENAME
    // COLUMN rename it too.
    return Exec("ALTER TABLE ? CHANGE ? ? ?",
                {CurrentTable(stmt), ColumnRef(old), ColumnRef(to->DBName),
                 Through(Config.DB)->FullDataTypeOf(*to)});
  });
}

base::Error Migrator::RenameIndex(const clause::Value& value, const std::string& oldName,
                                  const std::string& newName) {
  if (!DialectSettings().DontSupportRenameIndex) return Base::RenameIndex(value, oldName, newName);
  return RunWithValue(value, [&](velmar::Statement& stmt) -> base::Error {
    velmar::ConnPool* pool = CataloguePool();
    std::vector<CatalogueIndexColumn> columns;
    if (pool != nullptr) {
      if (base::Error err = IndexColumns(Ctx(), *pool, stmt.Table, oldName, &columns)) return err;
    }
    // A dry run ends here as well, since it reads no columns. The test also guards the use of
    // columns[0] below.
    if (columns.empty()) {
      return base::Errorf("cannot rename index %s of table %s: no such index", oldName, stmt.Table);
    }
    // One statement, so the table is never without the index.
    std::string kind;
    // The first row speaks for the whole index, as kind and uniqueness do not vary between its
    // columns. An ordinary index leaves kind empty.
    if (columns[0].Type == "FULLTEXT" || columns[0].Type == "SPATIAL") {
      kind = columns[0].Type + " ";
    } else if (columns[0].Unique) {
      kind = "UNIQUE ";
    }
    std::string sql = "ALTER TABLE ? DROP INDEX ?, ADD " + kind + "INDEX ? (";
    clause::List values{CurrentTable(stmt), ColumnRef(oldName), ColumnRef(newName)};
    // Adds one placeholder and one value per column, in step. An index on (note(4), name) gives
    // "(?(4), ?)" and five values: table, old name, new name, note, name. Without the prefix
    // length the new index would cover other data than the old, and a text column would be
    // refused.
    for (size_t i = 0; i < columns.size(); ++i) {
      sql += i == 0 ? "?" : ", ?";
      if (columns[i].SubPart) sql += "(" + std::to_string(*columns[i].SubPart) + ")";
      values.push_back(ColumnRef(columns[i].Column));
    }
    sql += ")";
    return Exec(sql, std::move(values));
  });
}

base::Error Migrator::DropConstraint(const clause::Value& value, const std::string& name) {
  return RunWithValue(value, [&](velmar::Statement& stmt) {
    // The name may be that of a constraint or of a model's relation field. The guess also gives
    // the table that holds the constraint, which is used instead of the statement's own.
    velmar::migrator::GuessedConstraint g = GuessConstraintAndTable(stmt, name);
    // A foreign key has a drop form of its own; checks and anything else go
    // by DROP CONSTRAINT, which MariaDB and MySQL 8 both take.
    if (g.Constraint) {
      return Exec("ALTER TABLE ? DROP FOREIGN KEY ?",
                  {velmar::migrator::TableRef(g.Table), ColumnRef(g.Constraint->Name)});
    }
    // If neither a foreign key nor a check matched, the name is passed on as given and the server
    // decides.
    return Exec("ALTER TABLE ? DROP CONSTRAINT ?",
                {velmar::migrator::TableRef(g.Table), ColumnRef(g.Check ? g.Check->Name : name)});
  });
}

base::Error Migrator::ColumnTypes(const clause::Value& value,
                                  std::vector<velmar::ColumnTypePtr>* out) {
  out->clear();
  return RunWithValue(value, [&](velmar::Statement& stmt) -> base::Error {
    velmar::ConnPool* pool = CataloguePool();
    if (pool == nullptr) return {};
    std::vector<CatalogueColumn> columns;
    // Nothing is appended before the query has succeeded, so a failure leaves the list empty.
    if (base::Error err = mysql::ColumnTypes(Ctx(), *pool, stmt.Table, &columns)) return err;
    for (CatalogueColumn& c : columns) {
      auto ct = std::make_shared<velmar::migrator::ColumnType>();
      ct->NameValue = c.Name;
      ct->DataTypeValue = c.DataType;
      ct->ColumnTypeValue = c.ColumnType;
      ct->PrimaryKeyValue = c.PrimaryKey;
      ct->UniqueValue = c.Unique;
      ct->AutoIncrementValue = c.AutoIncrement;
      ct->LengthValue = c.Length;
      ct->DecimalSizeValue = c.Precision;
      ct->ScaleValue = c.Scale;
      ct->NullableValue = c.Nullable;
      ct->DefaultValueValue = c.Default;
      ct->CommentValue = c.Comment;
      out->push_back(std::move(ct));
    }
    return {};
  });
}

}  // namespace norq::dialect::mysql
