/*
 * Supplies the groundwork the generic migrator's operations share: running SQL, preparing a
 * statement for a model or table name, and writing column types, constraints and index columns as
 * SQL. Operations normally enter through RunWithValue, which fills a temporary statement and hands
 * it to a callback; the callback sends its text with Exec or Count on the configured handle.
 * Through is the way back to the dialect's replacements, while calls qualified with Migrator::
 * stay generic. Views and index listing have no generic form and return errors.
 */
#include "velmar/migrator/migrator.h"

#include <any>

#include "base/gofmt.h"
#include "velmar/errors.h"
#include "velmar/schema/field.h"
#include "velmar/statement.h"
#include "velmar/utils/capabilities.h"

namespace norq::velmar::migrator {

// A result that falls back to this migrator is valid only while this object lives, so it should
// not be stored.
std::shared_ptr<velmar::Migrator> Migrator::Through(const DBPtr& db) {
  std::shared_ptr<velmar::Migrator> m = db ? db->Migrator() : nullptr;
  if (m) return m;
  // A dialect without a migrator of its own still gets the generic one;
  // the aliasing pointer does not own this migrator.
  return std::shared_ptr<velmar::Migrator>(std::shared_ptr<void>(), this);
}

base::Error Migrator::Exec(const std::string& sql, clause::List values) {
  return Config.DB->Exec(sql, std::move(values))->Error;
}

bool Migrator::Count(const std::string& sql, clause::List values, base::Error* err) {
  DBPtr tx = Config.DB->Raw(sql, std::move(values));
  // The row is fetched before the error is read, so a failure while fetching is reported too. On
  // success and in a dry run err is left untouched, so callers start with an empty one.
  std::shared_ptr<sql::Row> row = tx->Row();
  if (tx->Error) {
    if (err) *err = tx->Error;
    return false;
  }
  // A dry run sends nothing and has no row to read.
  if (!row) return false;
  int64_t count = 0;
  if (base::Error e = row->Scan(&count)) {
    if (err) *err = e;
    return false;
  }
  return count > 0;
}

void Migrator::Warn(const std::string& msg) {
  const auto& logger = Config.DB->Config->Logger;
  if (!logger) return;
  base::Context ctx = Config.DB->Statement ? Config.DB->Statement->Context : base::Background();
  logger->Warn(ctx, msg);
}

bool Migrator::AltersExistingColumns() const {
  std::any v;
  if (!Config.DB->Get(std::string(kAlterExistingColumns), &v)) return false;
  // The pointer form of any_cast gives null for another type instead of throwing, so only a real
  // bool switches this on; an int 1 or the text "true" does not.
  const bool* on = std::any_cast<bool>(&v);
  return on != nullptr && *on;
}

// The statement lives on this stack frame, so fc must not keep a reference to it. For a text value
// its Schema stays null, and lookups by field name then find nothing.
base::Error Migrator::RunWithValue(const clause::Value& value, const StatementFunc& fc) {
  velmar::Statement stmt;
  stmt.DB = Config.DB.get();
  // The handle's table is copied before the model is parsed, so a table chosen on the handle, such
  // as a shard, can stand in for the model's own.
  if (const auto& current = Config.DB->Statement) {
    stmt.Table = current->Table;
    stmt.TableExpr = current->TableExpr;
    stmt.ConnPool = current->ConnPool;
    stmt.Context = current->Context;
  }
  if (const std::string* table = value.As<std::string>()) {
    stmt.Table = *table;
  } else {
    const reflect::Dynamic* d = value.AsDynamic();
    if (base::Error err = stmt.Parse(d ? d->Type() : nullptr)) return err;
  }
  return fc(stmt);
}

clause::Value Migrator::CurrentTable(const velmar::Statement& stmt) const {
  // An expression set on the handle wins over the plain table name.
  if (stmt.TableExpr) return std::shared_ptr<const clause::Expression>(stmt.TableExpr);
  return TableRef(stmt.Table);
}

std::string Migrator::DataTypeOf(const schema::Field& field) {
  if (field.FieldType != nullptr) {
    const reflect::TypeInfo* t = field.FieldType;
    const utils::Capabilities* caps = utils::CapabilitiesOf(*t);
    // A pointer field whose own type makes no choice is looked at through one level of pointer, so
    // a pointer to a type with its own database type gets that type.
    if ((caps == nullptr || caps->velmar_db_data_type == nullptr) &&
        t->kind() == reflect::Kind::kPointer) {
      t = &t->Elem();
      caps = utils::CapabilitiesOf(*t);
    }
    if (caps != nullptr && caps->velmar_db_data_type != nullptr) {
      // The hook runs on a fresh zero value, so its answer can depend on the type, the handle and
      // the field, not on stored data. An empty answer falls through to the dialect.
      std::shared_ptr<void> zero = t->New();
      std::string own = caps->velmar_db_data_type(zero.get(), *Config.DB, field);
      if (!own.empty()) return own;
    }
  }
  if (field.DataType == schema::RawJSON) {
    // The JSON text has no bound: the dialect's string type without size.
    schema::Field text;
    text.DataType = schema::String;
    return Config.Dialector->DataTypeOf(text);
  }
  return Config.Dialector->DataTypeOf(field);
}

clause::Expr Migrator::FullDataTypeOf(const schema::Field& field) {
  std::string sql = Migrator::DataTypeOf(field);
  if (field.NotNull) sql += " NOT NULL";
  if (field.Unique) sql += " UNIQUE";
  if (field.HasDefaultValue &&
      (!field.DefaultValueInterface.IsNil() || !field.DefaultValue.empty())) {
    if (!field.DefaultValueInterface.IsNil()) {
      // A parsed default is bound into a scratch statement and then explained back to a literal,
      // which gives quoting in the dialect's manner: the value x becomes DEFAULT 'x'.
      velmar::Statement scratch;
      scratch.DB = Config.DB.get();
      scratch.Vars = {field.DefaultValueInterface};
      Config.Dialector->BindVarTo(scratch, scratch, field.DefaultValueInterface);
      sql += " DEFAULT " + Config.Dialector->Explain(scratch.SQL, scratch.Vars);
    } else if (field.DefaultValue != "(-)") {
      sql += " DEFAULT " + field.DefaultValue;
    }
  }
  return clause::Expr(std::move(sql));
}

// Four values fill the four placeholders in order: constraint name, local columns, referenced
// table, referenced columns. Both column lists keep the constraint's order, since SQL pairs them
// by position.
std::pair<std::string, clause::List> buildConstraint(const schema::Constraint& constraint) {
  std::string sql = "CONSTRAINT ? FOREIGN KEY ? REFERENCES ??";
  if (!constraint.OnDelete.empty()) sql += " ON DELETE " + constraint.OnDelete;
  if (!constraint.OnUpdate.empty()) sql += " ON UPDATE " + constraint.OnUpdate;
  clause::List foreignKeys, references;
  for (const schema::Field* f : constraint.ForeignKeys) {
    foreignKeys.push_back(ColumnRef(f->DBName));
  }
  for (const schema::Field* f : constraint.References) {
    references.push_back(ColumnRef(f->DBName));
  }
  std::string refTable = constraint.ReferenceSchema ? constraint.ReferenceSchema->Table : "";
  return {sql, {TableRef(constraint.Name), foreignKeys, TableRef(refTable), references}};
}

clause::List Migrator::BuildIndexOptions(const std::vector<schema::IndexOption>& opts,
                                         velmar::Statement& stmt) {
  clause::List results;
  for (const schema::IndexOption& opt : opts) {
    std::string text = stmt.Quote(opt.Field ? opt.Field->DBName : std::string());
    // An expression replaces the quoted column and makes Length irrelevant. Otherwise a length of
    // 10 on column name gives "name"(10), and the collation and sort order follow in that order.
    if (!opt.Expression.empty()) {
      text = opt.Expression;
    } else if (opt.Length > 0) {
      text += "(" + std::to_string(opt.Length) + ")";
    }
    if (!opt.Collate.empty()) text += " COLLATE " + opt.Collate;
    if (!opt.Sort.empty()) text += " " + opt.Sort;
    results.push_back(clause::Expr(std::move(text)));
  }
  return results;
}

// Returns an empty string when the query fails, when the scan fails or when a dry run has no row.
std::string Migrator::CurrentDatabase() {
  std::string name;
  DBPtr tx = Config.DB->Raw("SELECT DATABASE()");
  if (std::shared_ptr<sql::Row> row = tx->Row(); row && !tx->Error) {
    if (row->Scan(&name)) name.clear();
  }
  return name;
}

base::Error Migrator::CreateView(const std::string&, const ViewOption&) {
  return ErrNotImplemented;
}

base::Error Migrator::DropView(const std::string&) { return ErrNotImplemented; }

base::Error Migrator::GetIndexes(const clause::Value&, std::vector<IndexPtr>* out) {
  // The list is emptied even though the call fails, so the caller cannot mistake old entries for a
  // result.
  if (out) out->clear();
  return base::New("not support");
}

}  // namespace norq::velmar::migrator
