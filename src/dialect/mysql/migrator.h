// The MySQL dialect's migrator (tested on MariaDB): the generic migrator
// with the current database and its tables and columns read from the
// catalogue, column comments in the column type, MODIFY COLUMN for
// alterations, CHANGE for renames (also of columns the model does not
// know, on servers without RENAME COLUMN), DROP and ADD INDEX in one
// statement for index renames on servers without RENAME INDEX, DROP
// FOREIGN KEY for foreign keys, and DROP TABLE with foreign-key checks off
// while it runs.
//
// Thread-safety: as the generic migrator: one per request, used by the
// thread that asked for it.
#pragma once

#include <string>
#include <vector>

#include "dialect/mysql/dialector.h"
#include "velmar/migrator/migrator.h"

namespace norq::dialect::mysql {

class Migrator final : public velmar::migrator::Migrator {
 public:
  using velmar::migrator::Migrator::Migrator;

  std::string CurrentDatabase() override;
  base::Error GetTables(std::vector<std::string>* out) override;
  base::Error DropTable(const velmar::clause::List& values) override;
  velmar::clause::Expr FullDataTypeOf(const velmar::schema::Field& field) override;
  base::Error AlterColumn(const velmar::clause::Value& value, const std::string& field) override;
  base::Error RenameColumn(const velmar::clause::Value& value, const std::string& oldName,
                           const std::string& newName) override;
  base::Error RenameIndex(const velmar::clause::Value& value, const std::string& oldName,
                          const std::string& newName) override;
  base::Error DropConstraint(const velmar::clause::Value& value, const std::string& name) override;
  base::Error ColumnTypes(const velmar::clause::Value& value,
                          std::vector<velmar::ColumnTypePtr>* out) override;

 private:
  // The pool the catalogue queries run on; null in a dry run.
  velmar::ConnPool* CataloguePool() const;
  base::Context Ctx() const;
  // The dialect's settings; defaults when the dialect is not this one.
  const mysql::Config& DialectSettings() const;
};

}  // namespace norq::dialect::mysql
