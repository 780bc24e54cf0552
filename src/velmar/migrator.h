// Migrator, ColumnType, Index and ViewOption: the schema migrator a dialect
// hands out for a handle (DB::Migrator), and what it reports about the
// columns and indexes that exist in the database.
//
// A value given to the migrator is a model (a described record, or a
// pointer to one) or a table name as text. The generic implementation is
// velmar/migrator/; each dialect returns one that replaces some of its
// operations.
//
// Thread-safety: a migrator is made anew for each request and belongs to
// the thread that asked for it; ColumnType and Index values are immutable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "reflect/type_info.h"
#include "velmar/clause/expr.h"
#include "velmar/clause/value.h"

namespace norq::velmar::schema {
struct Field;
}  // namespace norq::velmar::schema

namespace norq::velmar {

class DB;

// A column as the database reports it. Each accessor that returns bool
// says whether the database supplied the value.
class ColumnType {
 public:
  virtual ~ColumnType() = default;
  virtual bool AutoIncrement(bool* out) const = 0;
  // The full column type ("character varying(100)"); a member cannot share
  // its class's name in C++, hence the longer name.
  virtual bool FullColumnType(std::string* out) const = 0;
  virtual bool Comment(std::string* out) const = 0;
  virtual std::string DatabaseTypeName() const = 0;
  virtual bool DecimalSize(int64_t* precision, int64_t* scale) const = 0;
  virtual bool DefaultValue(std::string* out) const = 0;
  virtual bool Length(int64_t* out) const = 0;
  virtual std::string Name() const = 0;
  virtual bool Nullable(bool* out) const = 0;
  virtual bool PrimaryKey(bool* out) const = 0;
  // The type a scan of the column yields, when known; null otherwise.
  virtual const reflect::TypeInfo* ScanType() const = 0;
  virtual bool Unique(bool* out) const = 0;
};

// An index as the database reports it.
class Index {
 public:
  virtual ~Index() = default;
  virtual std::vector<std::string> Columns() const = 0;
  virtual std::string Name() const = 0;
  virtual std::string Option() const = 0;
  virtual bool PrimaryKey(bool* out) const = 0;
  virtual std::string Table() const = 0;
  virtual bool Unique(bool* out) const = 0;
};

struct ViewOption {
  bool Replace = false;
  std::string CheckOption;
  // The handle whose statement defines the view.
  std::shared_ptr<DB> Query;
};

using ColumnTypePtr = std::shared_ptr<const ColumnType>;
using IndexPtr = std::shared_ptr<const Index>;

class Migrator {
 public:
  virtual ~Migrator() = default;
  virtual base::Error AddColumn(const clause::Value& value, const std::string& name) = 0;
  virtual base::Error AlterColumn(const clause::Value& value, const std::string& field) = 0;
  virtual base::Error AutoMigrate(const clause::List& values) = 0;
  virtual base::Error ColumnTypes(const clause::Value& value, std::vector<ColumnTypePtr>* out) = 0;
  virtual base::Error CreateConstraint(const clause::Value& value, const std::string& name) = 0;
  virtual base::Error CreateIndex(const clause::Value& value, const std::string& name) = 0;
  virtual base::Error CreateTable(const clause::List& values) = 0;
  virtual base::Error CreateView(const std::string& name, const ViewOption& option) = 0;
  virtual std::string CurrentDatabase() = 0;
  virtual base::Error DropColumn(const clause::Value& value, const std::string& name) = 0;
  virtual base::Error DropConstraint(const clause::Value& value, const std::string& name) = 0;
  virtual base::Error DropIndex(const clause::Value& value, const std::string& name) = 0;
  virtual base::Error DropTable(const clause::List& values) = 0;
  virtual base::Error DropView(const std::string& name) = 0;
  virtual clause::Expr FullDataTypeOf(const schema::Field& field) = 0;
  virtual base::Error GetIndexes(const clause::Value& value, std::vector<IndexPtr>* out) = 0;
  virtual bool HasColumn(const clause::Value& value, const std::string& name) = 0;
  virtual bool HasConstraint(const clause::Value& value, const std::string& name) = 0;
  virtual bool HasIndex(const clause::Value& value, const std::string& name) = 0;
  // Whether the table exists. A failed lookup answers false; when err is
  // given it also receives the failure, so that a caller that would create
  // the table on false can tell "no table" from "could not ask".
  virtual bool HasTable(const clause::Value& value, base::Error* err = nullptr) = 0;
  virtual base::Error MigrateColumn(const clause::Value& value, const schema::Field& field,
                                    const ColumnType& columnType) = 0;
  virtual base::Error RenameColumn(const clause::Value& value, const std::string& oldName,
                                   const std::string& newName) = 0;
  virtual base::Error RenameIndex(const clause::Value& value, const std::string& oldName,
                                  const std::string& newName) = 0;
  virtual base::Error RenameTable(const clause::Value& oldName, const clause::Value& newName) = 0;
};

}  // namespace norq::velmar
