#include "analytics/ulvos/sql_bulk.h"

#include <utility>
#include <vector>

#include "analytics/ulvos/sql_support.h"
#include "base/gofmt.h"
#include "sql/db.h"
#include "sql/postgres/bulk_text.h"
#include "sql/rows.h"
#include "velmar/callbacks/create.h"
#include "velmar/clause/write_clauses.h"
#include "velmar/db.h"
#include "velmar/sql_args.h"
#include "velmar/statement.h"

namespace norq::analytics::ulvos {
namespace {

namespace clause = velmar::clause;
namespace pg = sql::postgres;

// The columns of a table in the writers' schema (the first of the search
// path, where the ORM's statements find it), by the quoted name the ORM
// writes.
constexpr const char kLayoutQuery[] =
    "SELECT a.attname, t.typname, format_type(a.atttypid, NULL), t.typcategory = 'A' "
    "FROM pg_attribute a JOIN pg_type t ON t.oid = a.atttypid "
    "WHERE a.attrelid = to_regclass(?) AND a.attnum > 0 AND NOT a.attisdropped";

// Layouts kept at most; past that the cache starts afresh (day tables come
// one a day).
constexpr size_t kMaxLayouts = 64;

// What the ORM's create binds for one slice: the columns and the values
// in the client layer's form, row after row.
struct SliceValues {
  std::vector<std::string> columns;
  size_t rows = 0;
  std::vector<sql::Value> values;

  const sql::Value& at(size_t r, size_t c) const { return values[r * columns.size() + c]; }
};

// Whether the statement builder binds v as one parameter (rather than
// writing it as SQL, a sub-query or a parenthesised list), in the order of
// its own checks.
bool BoundAsOneParameter(const clause::Value& v) {
  if (v.AsNamed() || v.AsColumn() || v.AsTable() || v.AsExpression()) return false;
  if (v.As<reflect::Bytes>()) return true;
  if (v.IsAnyList() || v.AsDB()) return false;
  if (clause::HasDatabaseValue(v)) return true;
  return !clause::IsListOrArray(v);
}

// Fills out with what the ORM's create binds for rows on tx's table. bulk
// turns false when the create would do more than bind values: hooks,
// associations, create clauses, database defaults, values written as SQL.
base::Error SliceValuesOf(const velmar::DBPtr& tx, const clause::Value& rows, bool* bulk,
                          SliceValues* out) {
  *bulk = false;
  velmar::Statement& stmt = *tx->Statement;
  stmt.Dest = rows;
  stmt.Model = rows;
  const reflect::Dynamic* d = rows.AsDynamic();
  if (base::Error err = stmt.Parse(d != nullptr ? d->Type() : nullptr)) return err;
  const velmar::schema::Schema& s = *stmt.Schema;
  const auto& rel = s.Relationships;
  if (s.BeforeSave || s.BeforeCreate || s.AfterSave || s.AfterCreate || !s.CreateClauses.empty() ||
      !s.FieldsWithDefaultDBValue.empty() || !rel.Relations.empty() || !rel.HasOne.empty() ||
      !rel.BelongsTo.empty() || !rel.HasMany.empty() || !rel.Many2Many.empty()) {
    return {};
  }
  if (base::Error err = velmar::ResolveReflectValue(stmt.Dest, true, &stmt.ReflectValue)) {
    return err;
  }
  clause::Values values = velmar::steps::ConvertToCreateValues(stmt);
  if (tx->Error) return tx->Error;
  out->columns.reserve(values.Columns.size());
  for (const clause::Column& c : values.Columns) out->columns.push_back(c.Name);
  const size_t width = out->columns.size();
  // The builder's checks depend on a value's type alone: each column's
  // type is checked once, unless its values change type.
  std::vector<const reflect::TypeInfo*> checked(width, nullptr);
  out->rows = values.Values.size();
  out->values.resize(out->rows * width);
  for (size_t r = 0; r < out->rows; ++r) {
    const clause::List& row = values.Values[r];
    if (row.size() != width) return {};
    for (size_t c = 0; c < width; ++c) {
      const reflect::Dynamic* value = row[c].AsDynamic();
      const reflect::TypeInfo* type = value != nullptr ? value->Type() : nullptr;
      if (type == nullptr || type != checked[c]) {
        if (!BoundAsOneParameter(row[c])) return {};
        checked[c] = type;
      }
      if (base::Error err = velmar::ConvertToSQLArg(row[c], &out->values[r * width + c])) {
        // Numbered as the multi-row INSERT numbers its parameters.
        return base::Errorf("sql: converting argument $%d type: %v", r * width + c + 1, err);
      }
    }
  }
  *bulk = true;
  return {};
}

// The one type the non-NULL values of column c share ("int8", ...; empty
// for texts), or false when they are of several.
bool KindOfColumn(const SliceValues& v, size_t c, std::string_view* kind) {
  bool seen = false;
  for (size_t r = 0; r < v.rows; ++r) {
    const sql::Value& x = v.at(r, c);
    if (x.IsNull()) continue;
    std::string_view k = pg::ParamTypeName(x);
    if (seen && k != *kind) return false;
    *kind = k;
    seen = true;
  }
  if (!seen) *kind = "";
  return true;
}

// How each column goes out: for COPY, whether every column takes its
// values without a cast; for unnest, each column's array element type.
struct Plan {
  bool copy = true;
  std::vector<std::string> elementTypes;
};

bool PlanOf(const SliceValues& v, const BulkInserter::Layout& layout, Plan* plan) {
  for (size_t c = 0; c < v.columns.size(); ++c) {
    auto it = layout.find(v.columns[c]);
    if (it == layout.end() || it->second.isArray) return false;
    std::string_view kind;
    if (!KindOfColumn(v, c, &kind)) return false;
    if (kind.empty()) {
      plan->elementTypes.push_back(it->second.sqlType);
    } else {
      plan->elementTypes.emplace_back(kind);
      if (kind != it->second.name) plan->copy = false;
    }
  }
  return true;
}

std::string ColumnList(velmar::Statement& stmt, const std::vector<std::string>& columns) {
  std::string out = "(";
  for (size_t c = 0; c < columns.size(); ++c) {
    if (c > 0) out += ',';
    out += stmt.Quote(clause::Value(columns[c]));
  }
  out += ')';
  return out;
}

base::Error Copy(const base::Context& ctx, const velmar::DBPtr& tx, const std::string& table,
                 const SliceValues& v) {
  std::shared_ptr<sql::DB> sqlDB;
  if (base::Error err = tx->SQLDB(&sqlDB)) return err;
  velmar::Statement& stmt = *tx->Statement;
  const std::string query = "COPY " + stmt.Quote(clause::Value(table)) + " " +
                            ColumnList(stmt, v.columns) + " FROM STDIN";
  std::string data;
  const size_t width = v.columns.size();
  data.reserve(v.rows * width * 8);
  for (size_t r = 0; r < v.rows; ++r) {
    for (size_t c = 0; c < width; ++c) {
      if (c > 0) data.push_back('\t');
      int index = static_cast<int>(r * width + c + 1);
      if (base::Error err = pg::AppendCopyField(v.at(r, c), index, &data)) return err;
    }
    data.push_back('\n');
  }
  base::Time begin = base::Time::Now();
  sql::Result result;
  base::Error err = sqlDB->CopyFromContext(ctx, query, data, &result);
  tx->Config->Logger->Trace(
      ctx, begin, [&] { return std::make_pair(query, result.RowsAffected()); }, err);
  return err;
}

// tx carries the call's context.
base::Error Unnest(const velmar::DBPtr& tx, const std::string& table, const SliceValues& v,
                   const Plan& plan, const std::map<std::string, Expr>* assignments) {
  velmar::Statement& stmt = *tx->Statement;
  std::string sql = "INSERT INTO " + stmt.Quote(clause::Value(table)) + " " +
                    ColumnList(stmt, v.columns) + " SELECT * FROM unnest(";
  clause::List arrays;
  const size_t width = v.columns.size();
  for (size_t c = 0; c < width; ++c) {
    if (c > 0) sql += ',';
    sql += "?::" + plan.elementTypes[c] + "[]";
    std::string array = "{";
    for (size_t r = 0; r < v.rows; ++r) {
      if (r > 0) array.push_back(',');
      int index = static_cast<int>(r * width + c + 1);
      if (base::Error err = pg::AppendArrayElement(v.at(r, c), index, &array)) return err;
    }
    array.push_back('}');
    arrays.emplace_back(std::move(array));
  }
  sql += ")";
  if (assignments != nullptr) {
    // The conflict clause as the ORM writes it for the multi-row INSERT.
    std::map<std::string, clause::Value> set;
    for (const auto& [column, e] : *assignments) set[column] = clause::Expr(e.SQL);
    auto conflict = std::make_shared<clause::OnConflict>();
    conflict->Columns = {clause::Column{.Table = "", .Name = "id", .Alias = ""}};
    conflict->DoUpdates = clause::Assignments(set);
    velmar::DBPtr scratch = tx->Session({});
    velmar::DBPtr built = scratch->Clauses({conflict});
    built->Statement->Build({"ON CONFLICT"});
    sql += " " + built->Statement->SQL;
  }
  return tx->Exec(sql, std::move(arrays))->Error;
}

}  // namespace

void BulkInserter::Reset(std::shared_ptr<velmar::DB> db) {
  postgres_ = db != nullptr && db->Config->Dialector->Name() == "postgres";
  db_ = std::move(db);
  std::lock_guard lock(mu_);
  layouts_.clear();
}

base::Error BulkInserter::Insert(const base::Context& ctx, const std::string& table,
                                 const clause::Value& rows,
                                 const std::map<std::string, Expr>* assignments) {
  if (postgres_) {
    velmar::Session s;
    s.Context = &ctx;
    velmar::DBPtr tx = db_->Session(s)->Table(table);
    SliceValues values;
    bool bulk = false;
    if (base::Error err = SliceValuesOf(tx, rows, &bulk, &values)) return err;
    std::shared_ptr<const Layout> layout = bulk ? layoutOf(ctx, table) : nullptr;
    Plan plan;
    if (layout != nullptr && !PlanOf(values, *layout, &plan)) {
      // A layout read before may be out of date (the table was made anew):
      // it is read once more before the ORM's create takes over.
      forget(table);
      layout = layoutOf(ctx, table);
      plan = Plan{};
    }
    if (layout != nullptr && PlanOf(values, *layout, &plan)) {
      base::Error err = plan.copy && assignments == nullptr
                            ? Copy(ctx, tx, table, values)
                            : Unnest(db_->Session(s), table, values, plan, assignments);
      if (err) forget(table);
      return err;
    }
  }
  return InsertRows(db_, ctx, table, rows, assignments);
}

std::shared_ptr<const BulkInserter::Layout> BulkInserter::layoutOf(const base::Context& ctx,
                                                                   const std::string& table) {
  {
    std::lock_guard lock(mu_);
    auto it = layouts_.find(table);
    if (it != layouts_.end()) return it->second;
  }
  velmar::Session s;
  s.Context = &ctx;
  velmar::DBPtr session = db_->Session(s);
  const std::string quoted = session->Statement->Quote(clause::Value(table));
  std::shared_ptr<sql::Rows> rows;
  base::Error err = session->Raw(kLayoutQuery, {clause::Value(quoted)})->Rows(&rows);
  auto layout = std::make_shared<Layout>();
  if (!err && rows != nullptr) {
    while (rows->Next()) {
      std::string column;
      ColumnType type;
      if ((err = rows->Scan(&column, &type.name, &type.sqlType, &type.isArray))) break;
      layout->emplace(std::move(column), std::move(type));
    }
    if (!err) err = rows->Err();
    rows->Close();
  }
  if (err || layout->empty()) return nullptr;
  std::lock_guard lock(mu_);
  if (layouts_.size() >= kMaxLayouts) layouts_.clear();
  layouts_[table] = layout;
  return layout;
}

void BulkInserter::forget(const std::string& table) {
  std::lock_guard lock(mu_);
  layouts_.erase(table);
}

}  // namespace norq::analytics::ulvos
