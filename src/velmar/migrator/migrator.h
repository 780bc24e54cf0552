// Migrator: the generic schema migrator every dialect's migrator derives
// from. It creates, drops and renames tables, brings existing tables up to
// a model (missing columns, foreign-key and check constraints, indexes),
// and answers existence questions, through SQL run on its handle.
//
// Calls between operations reach the dialect's replacements by asking the
// handle for its migrator (DB::Migrator); a call written Migrator::X runs
// this generic form whatever the dialect replaces.
//
// Existing columns are never altered by AutoMigrate unless the caller asks
// for it: the control plane's tables are shared with the control plane,
// which owns their column types, so a model that differs from a table is
// reported at warning level and the table is left as it is. A caller that
// owns its tables opts in with DB::Set(kAlterExistingColumns, true) on the
// handle it asks for the migrator.
//
// Thread-safety: a Migrator holds no state of its own beyond its Config;
// it belongs to the thread that asked for it. Several migrators may run on
// one shared handle at once, each operation on sessions of its own.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "velmar/db.h"
#include "velmar/migrator.h"
#include "velmar/schema/constraint.h"
#include "velmar/schema/index.h"

namespace norq::velmar::migrator {

// The handle setting (a bool) that lets AutoMigrate and MigrateColumn alter
// columns that exist already.
inline constexpr std::string_view kAlterExistingColumns = "velmar:alter_existing_columns";
// The handle setting whose value (text) is appended to CREATE TABLE.
inline constexpr std::string_view kTableOptions = "velmar:table_options";

struct Config {
  // Indexes are created by statements of their own after the table instead
  // of inline in CREATE TABLE.
  bool CreateIndexAfterCreateTable = false;
  // The handle (a session of the caller's) every statement runs on.
  std::shared_ptr<velmar::DB> DB;
  std::shared_ptr<velmar::Dialector> Dialector;
};

// The index options of CreateTable and CreateIndex, as expressions.
class BuildIndexOptionsInterface {
 public:
  virtual ~BuildIndexOptionsInterface() = default;
  virtual clause::List BuildIndexOptions(const std::vector<schema::IndexOption>& opts,
                                         velmar::Statement& stmt) = 0;
};

// One model of ReorderModels: its statement (Dest is the value, Schema the
// parsed model) and the models its table must follow.
struct Dependency {
  std::shared_ptr<velmar::Statement> Statement;
  std::vector<const schema::Schema*> Depends;
};

// What GuessConstraintAndTable finds for a constraint name.
struct GuessedConstraint {
  std::optional<schema::Constraint> Constraint;
  std::optional<schema::Check> Check;
  std::string Table;
};

using StatementFunc = std::function<base::Error(velmar::Statement&)>;

class Migrator : public velmar::Migrator, public BuildIndexOptionsInterface {
 public:
  explicit Migrator(migrator::Config config) : Config(std::move(config)) {}

  migrator::Config Config;

  // Runs fc on a new statement of the handle that holds the handle's table
  // and the value's table (a text value) or parsed model (any other).
  base::Error RunWithValue(const clause::Value& value, const StatementFunc& fc);
  // The statement's table expression, else a reference to its table.
  clause::Value CurrentTable(const velmar::Statement& stmt) const;
  // A field type's own choice (VelmarDBDataType), else the dialect's type;
  // a raw JSON field takes the dialect's unbounded string type.
  std::string DataTypeOf(const schema::Field& field);
  // Table names first, in the given order, then the models, each after the
  // models its foreign keys reference (added when autoAdd is set).
  clause::List ReorderModels(const clause::List& values, bool autoAdd);
  GuessedConstraint GuessConstraintAndTable(velmar::Statement& stmt, const std::string& name);
  virtual base::Error GetTables(std::vector<std::string>* out);
  // Whether the caller allowed existing columns to be altered.
  bool AltersExistingColumns() const;

  clause::List BuildIndexOptions(const std::vector<schema::IndexOption>& opts,
                                 velmar::Statement& stmt) override;

  base::Error AddColumn(const clause::Value& value, const std::string& name) override;
  base::Error AlterColumn(const clause::Value& value, const std::string& field) override;
  base::Error AutoMigrate(const clause::List& values) override;
  base::Error ColumnTypes(const clause::Value& value, std::vector<ColumnTypePtr>* out) override;
  base::Error CreateConstraint(const clause::Value& value, const std::string& name) override;
  base::Error CreateIndex(const clause::Value& value, const std::string& name) override;
  base::Error CreateTable(const clause::List& values) override;
  base::Error CreateView(const std::string& name, const ViewOption& option) override;
  std::string CurrentDatabase() override;
  base::Error DropColumn(const clause::Value& value, const std::string& name) override;
  base::Error DropConstraint(const clause::Value& value, const std::string& name) override;
  base::Error DropIndex(const clause::Value& value, const std::string& name) override;
  base::Error DropTable(const clause::List& values) override;
  base::Error DropView(const std::string& name) override;
  clause::Expr FullDataTypeOf(const schema::Field& field) override;
  base::Error GetIndexes(const clause::Value& value, std::vector<IndexPtr>* out) override;
  bool HasColumn(const clause::Value& value, const std::string& name) override;
  bool HasConstraint(const clause::Value& value, const std::string& name) override;
  bool HasIndex(const clause::Value& value, const std::string& name) override;
  bool HasTable(const clause::Value& value, base::Error* err = nullptr) override;
  base::Error MigrateColumn(const clause::Value& value, const schema::Field& field,
                            const velmar::ColumnType& columnType) override;
  base::Error RenameColumn(const clause::Value& value, const std::string& oldName,
                           const std::string& newName) override;
  base::Error RenameIndex(const clause::Value& value, const std::string& oldName,
                          const std::string& newName) override;
  base::Error RenameTable(const clause::Value& oldName, const clause::Value& newName) override;

 protected:
  // The migrator of db (the dialect's), or this one when the dialect
  // offers none.
  std::shared_ptr<velmar::Migrator> Through(const DBPtr& db);
  // Runs sql with values on the handle and returns the handle's error.
  base::Error Exec(const std::string& sql, clause::List values);
  // Reads one count with sql; a failure is the error and false.
  bool Count(const std::string& sql, clause::List values, base::Error* err);
  // Logs at warning level on the handle's logger.
  void Warn(const std::string& msg);
  // A column name as the server keeps it, which AutoMigrate compares with
  // the names the catalogue reports; the generic form keeps it whole.
  virtual std::string StoredColumnName(const std::string& name) const { return name; }
  // The table a column of value belongs to, for messages.
  std::string TableOf(const clause::Value& value, const schema::Field& field) const;
};

// A column reference and a table reference by name, quoted when written.
inline clause::Column ColumnRef(std::string name) {
  return clause::Column{"", std::move(name), "", false};
}
inline clause::Table TableRef(std::string name) {
  return clause::Table{std::move(name), "", false};
}

// SQL text and values of a foreign-key constraint clause.
std::pair<std::string, clause::List> buildConstraint(const schema::Constraint& constraint);

}  // namespace norq::velmar::migrator
