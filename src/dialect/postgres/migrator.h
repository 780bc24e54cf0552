// The PostgreSQL dialect's migrator: the generic migrator with the
// operations PostgreSQL spells differently or answers from its own
// catalogue (tables, columns, constraints and indexes of the current
// schema, or of the schema a qualified table name gives), indexes created
// after the table, column comments, and types compared by their canonical
// names.
//
// Thread-safety: as the generic migrator: one per request, used by the
// thread that asked for it.
#pragma once

#include <string>
#include <vector>

#include "velmar/migrator/migrator.h"

namespace norq::dialect::postgres {

class Migrator final : public velmar::migrator::Migrator {
 public:
  using velmar::migrator::Migrator::Migrator;

  std::string CurrentDatabase() override;
  base::Error GetTables(std::vector<std::string>* out) override;
  bool HasTable(const velmar::clause::Value& value, base::Error* err = nullptr) override;
  base::Error CreateTable(const velmar::clause::List& values) override;
  base::Error DropTable(const velmar::clause::List& values) override;
  base::Error AddColumn(const velmar::clause::Value& value, const std::string& name) override;
  base::Error AlterColumn(const velmar::clause::Value& value, const std::string& field) override;
  bool HasColumn(const velmar::clause::Value& value, const std::string& name) override;
  base::Error MigrateColumn(const velmar::clause::Value& value, const velmar::schema::Field& field,
                            const velmar::ColumnType& columnType) override;
  base::Error ColumnTypes(const velmar::clause::Value& value,
                          std::vector<velmar::ColumnTypePtr>* out) override;
  bool HasConstraint(const velmar::clause::Value& value, const std::string& name) override;
  velmar::clause::List BuildIndexOptions(const std::vector<velmar::schema::IndexOption>& opts,
                                         velmar::Statement& stmt) override;
  base::Error CreateIndex(const velmar::clause::Value& value, const std::string& name) override;
  base::Error DropIndex(const velmar::clause::Value& value, const std::string& name) override;
  bool HasIndex(const velmar::clause::Value& value, const std::string& name) override;
  base::Error RenameIndex(const velmar::clause::Value& value, const std::string& oldName,
                          const std::string& newName) override;
  base::Error GetIndexes(const velmar::clause::Value& value,
                         std::vector<velmar::IndexPtr>* out) override;

 protected:
  // PostgreSQL cuts identifiers to 63 bytes, so the flattened column names
  // of deeply nested records are kept shorter than the model spells them;
  // without the same cut they would never match and AddColumn would fail
  // on a column that exists.
  std::string StoredColumnName(const std::string& name) const override;

 private:
  // The pool the catalogue queries run on; null in a dry run, which sends
  // nothing.
  velmar::ConnPool* CataloguePool() const;
  base::Context Ctx() const;
  // COMMENT ON COLUMN for each commented field of the model.
  base::Error CommentColumns(velmar::Statement& stmt, const velmar::schema::Field* only);
};

// The canonical name PostgreSQL reports (format_type) for a type as the
// dialect writes it ("varchar(100)" is "character varying(100)"); empty for
// a type text it does not know how to read.
std::string CanonicalType(const std::string& type);

}  // namespace norq::dialect::postgres
