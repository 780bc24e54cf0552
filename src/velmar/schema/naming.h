// Namer and NamingStrategy: table, column, join-table, index ("idx"),
// check ("chk") and foreign-key ("fk") names from record and field names,
// and table names back to record names.
//
// Thread-safety: a NamingStrategy is immutable once made and may be used
// from any thread; its Replacer must be safe to call concurrently too.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace norq::velmar::schema {

struct Relationship;

class Namer {
 public:
  virtual ~Namer() = default;
  virtual std::string CheckerName(std::string_view table, std::string_view column) const = 0;
  virtual std::string ColumnName(std::string_view table, std::string_view column) const = 0;
  virtual std::string IndexName(std::string_view table, std::string_view column) const = 0;
  virtual std::string JoinTableName(std::string_view joinTable) const = 0;
  virtual std::string RelationshipFKName(const Relationship& rel) const = 0;
  virtual std::string SchemaName(std::string_view table) const = 0;
  virtual std::string TableName(std::string_view table) const = 0;
};

class Replacer {
 public:
  virtual ~Replacer() = default;
  virtual std::string Replace(std::string_view name) const = 0;
};

class NamingStrategy : public Namer {
 public:
  std::string TablePrefix;
  bool SingularTable = false;
  std::shared_ptr<const Replacer> NameReplacer;
  bool NoLowerCase = false;

  std::string CheckerName(std::string_view table, std::string_view column) const override;
  std::string ColumnName(std::string_view table, std::string_view column) const override;
  std::string IndexName(std::string_view table, std::string_view column) const override;
  std::string JoinTableName(std::string_view joinTable) const override;
  std::string RelationshipFKName(const Relationship& rel) const override;
  std::string SchemaName(std::string_view table) const override;
  std::string TableName(std::string_view table) const override;

  std::string toDBName(std::string_view name) const;
};

// The namer of an embedded record's parse: every operation is the wrapped
// namer's; the schema parsed with it takes Table as its table name.
class embeddedNamer : public Namer {
 public:
  embeddedNamer(std::string table, std::shared_ptr<const Namer> inner)
      : Table(std::move(table)), inner_(std::move(inner)) {}
  std::string Table;

  std::string CheckerName(std::string_view t, std::string_view c) const override {
    return inner_->CheckerName(t, c);
  }
  std::string ColumnName(std::string_view t, std::string_view c) const override {
    return inner_->ColumnName(t, c);
  }
  std::string IndexName(std::string_view t, std::string_view c) const override {
    return inner_->IndexName(t, c);
  }
  std::string JoinTableName(std::string_view j) const override { return inner_->JoinTableName(j); }
  std::string RelationshipFKName(const Relationship& r) const override {
    return inner_->RelationshipFKName(r);
  }
  std::string SchemaName(std::string_view t) const override { return inner_->SchemaName(t); }
  std::string TableName(std::string_view t) const override { return inner_->TableName(t); }
  const std::shared_ptr<const Namer>& inner() const { return inner_; }

 private:
  std::shared_ptr<const Namer> inner_;
};

// The English pluraliser and singulariser of table names.
std::string Pluralize(std::string_view word);
std::string Singularize(std::string_view word);

}  // namespace norq::velmar::schema
