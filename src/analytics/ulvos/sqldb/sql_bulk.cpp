#include "analytics/ulvos/sqldb/sql_bulk.h"

#include <functional>
#include <utility>
#include <vector>

#include "analytics/ulvos/sqldb/sql_slice_rows.h"
#include "analytics/ulvos/sqldb/sql_support.h"
#include "sql/db.h"
#include "sql/rows.h"
#include "velmar/callbacks/values.h"
#include "velmar/clause/write_clauses.h"
#include "velmar/db.h"
#include "velmar/logger/logger.h"
#include "velmar/statement.h"

namespace norq::analytics::ulvos::sqldb {
namespace {

namespace clause = velmar::clause;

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

// Conflict clauses kept at most, one per table the writer upserts into;
// past that the cache starts afresh.
constexpr size_t kMaxConflictClauses = 64;

// Slice buffers kept for later slices: as many as slices written at once
// (one each), and none grown past a bound.
constexpr size_t kMaxSpare = 4;
constexpr size_t kKeptBufferBytes = size_t{8} << 20;

// How each column goes out: for COPY, whether every column takes its
// values without a cast; for unnest, each column's array element type.
struct Plan {
  bool copy = true;
  std::vector<std::string> elementTypes;
};

bool PlanOf(const SliceRows& v, const BulkInserter::Layout& layout, Plan* plan) {
  for (size_t c = 0; c < v.columns().size(); ++c) {
    auto it = layout.find(v.columns()[c]);
    if (it == layout.end() || it->second.isArray) return false;
    std::string_view kind;
    if (!v.KindOf(c, &kind)) return false;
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

// The upsert's conflict clause as the ORM writes it for its multi-row
// INSERT in tx's dialect (ON CONFLICT (id) DO UPDATE, ON DUPLICATE KEY
// UPDATE).
std::string ConflictClause(const velmar::DBPtr& tx,
                           const std::map<std::string, Expr>& assignments) {
  std::map<std::string, clause::Value> set;
  for (const auto& [column, e] : assignments) set[column] = clause::Expr(e.SQL);
  auto conflict = std::make_shared<clause::OnConflict>();
  conflict->Columns = {clause::Column{.Table = "", .Name = "id", .Alias = ""}};
  conflict->DoUpdates = clause::Assignments(set);
  velmar::DBPtr built = tx->Session({})->Clauses({conflict});
  built->Statement->Build({"ON CONFLICT"});
  return built->Statement->SQL;
}

// Waits for turn, when there is one, in *held.
base::Error TakeTurn(const base::Context& ctx, const BulkInserter::Turn* turn,
                     UpsertLanes::Held* held) {
  return turn != nullptr ? turn->lanes.Take(ctx, turn->key, held) : base::Error();
}

void Trace(const velmar::DBPtr& tx, const base::Context& ctx, base::Time begin,
           const std::function<std::string()>& text, const sql::Result& result,
           const base::Error& err) {
  tx->Config->Logger->Trace(
      ctx, begin, [&] { return std::make_pair(text(), result.RowsAffected()); }, err);
}

base::Error Copy(const base::Context& ctx, const velmar::DBPtr& tx, const std::string& table,
                 const SliceRows& v, std::string& data) {
  std::shared_ptr<sql::DB> sqlDB;
  if (base::Error err = tx->SQLDB(&sqlDB)) return err;
  velmar::Statement& stmt = *tx->Statement;
  const std::string query = "COPY " + stmt.Quote(clause::Value(table)) + " " +
                            ColumnList(stmt, v.columns()) + " FROM STDIN";
  const size_t width = v.columns().size();
  data.clear();
  for (size_t r = 0; r < v.rows(); ++r) {
    for (size_t c = 0; c < width; ++c) {
      if (c > 0) data.push_back('\t');
      if (base::Error err = v.AppendCopyField(r, c, &data)) return err;
    }
    data.push_back('\n');
  }
  base::Time begin = base::Time::Now();
  sql::Result result;
  base::Error err = sqlDB->CopyFromContext(ctx, query, data, &result);
  Trace(
      tx, ctx, begin, [&] { return query; }, result, err);
  return err;
}

// Sends a built statement in its turn (see TakeTurn) and traces it as the
// ORM traces its statements: the values, which hold raw requests with their
// credentials, are written in only at the ORM's Info, where the operator
// asked for every statement; the error and slow-statement lines of the
// quieter levels keep the placeholders. With translate, an error is the
// ORM's translation of the driver's, as its raw Exec gives it.
base::Error SendInTurn(const base::Context& ctx, const velmar::DBPtr& tx, sql::DB& sqlDB,
                       const BulkInserter::Turn* turn, const std::string& query,
                       const std::vector<sql::Value>& args, bool translate) {
  UpsertLanes::Held held;
  if (base::Error err = TakeTurn(ctx, turn, &held)) return err;
  base::Time begin = base::Time::Now();
  sql::Result result;
  base::Error err = sqlDB.ExecContext(ctx, query, args, &result);
  held.Release();
  if (err && translate) err = tx->AddError(err);
  Trace(
      tx, ctx, begin,
      [&] {
        if (tx->Config->Logger->Level() < velmar::logger::Info) return query;
        clause::List vars;
        vars.reserve(args.size());
        for (const sql::Value& a : args) vars.push_back(velmar::steps::FromSQL(a));
        return tx->Config->Dialector->Explain(query, vars);
      },
      result, err);
  return err;
}

// The multi-row INSERT the ORM's create sends (with assignments, as an
// upsert), with the same text and arguments, in one statement of its own.
base::Error InsertValues(const base::Context& ctx, const velmar::DBPtr& tx,
                         const std::string& table, const SliceRows& v, const std::string* conflict,
                         const BulkInserter::Turn* turn, std::string& query,
                         std::vector<sql::Value>& args) {
  std::shared_ptr<sql::DB> sqlDB;
  if (base::Error err = tx->SQLDB(&sqlDB)) return err;
  velmar::Statement& stmt = *tx->Statement;
  const size_t width = v.columns().size();
  // Appended to, so that the buffer's memory is kept.
  query.clear();
  query += "INSERT INTO ";
  query += stmt.Quote(clause::Value(table));
  query += ' ';
  query += ColumnList(stmt, v.columns());
  query += " VALUES ";
  query.reserve(query.size() + v.rows() * (width * 2 + 2));
  args.clear();
  args.reserve(v.rows() * width);
  for (size_t r = 0; r < v.rows(); ++r) {
    query += r > 0 ? ",(" : "(";
    for (size_t c = 0; c < width; ++c) {
      query += c > 0 ? ",?" : "?";
      args.push_back(v.At(r, c));
    }
    query += ')';
  }
  if (conflict != nullptr) {
    query += ' ';
    query += *conflict;
  }
  return SendInTurn(ctx, tx, *sqlDB, turn, query, args, false);
}

// INSERT ... SELECT FROM unnest, one array parameter per column, as the
// ORM's raw Exec sends it (placeholders, arguments, trace and error
// translation alike), without its walk over the statement's text.
base::Error Unnest(const base::Context& ctx, const velmar::DBPtr& tx, const std::string& table,
                   const SliceRows& v, const Plan& plan, const std::string* conflict,
                   const BulkInserter::Turn* turn, std::string& query,
                   std::vector<sql::Value>& args) {
  std::shared_ptr<sql::DB> sqlDB;
  if (base::Error err = tx->SQLDB(&sqlDB)) return err;
  velmar::Statement& stmt = *tx->Statement;
  query.clear();
  query += "INSERT INTO ";
  query += stmt.Quote(clause::Value(table));
  query += ' ';
  query += ColumnList(stmt, v.columns());
  query += " SELECT * FROM unnest(";
  args.clear();
  const size_t width = v.columns().size();
  for (size_t c = 0; c < width; ++c) {
    if (c > 0) query += ',';
    query += '$';
    query += std::to_string(c + 1);
    query += "::";
    query += plan.elementTypes[c];
    query += "[]";
    std::string array = "{";
    for (size_t r = 0; r < v.rows(); ++r) {
      if (r > 0) array.push_back(',');
      if (base::Error err = v.AppendArrayElement(r, c, &array)) return err;
    }
    array.push_back('}');
    args.emplace_back(std::move(array));
  }
  query += ")";
  if (conflict != nullptr) {
    query += ' ';
    query += *conflict;
  }
  base::Error err = SendInTurn(ctx, tx, *sqlDB, turn, query, args, true);
  // The arrays are let go; the vector's room is kept for the next slice.
  args.clear();
  return err;
}

}  // namespace

void BulkInserter::Reset(std::shared_ptr<velmar::DB> db) {
  const std::string dialect = db != nullptr ? db->Config->Dialector->Name() : "";
  postgres_ = dialect == "postgres";
  mysql_ = dialect == "mysql";
  db_ = std::move(db);
  std::lock_guard lock(mu_);
  layouts_.clear();
  conflicts_.clear();
}

base::Error BulkInserter::Insert(const base::Context& ctx, const std::string& table,
                                 const clause::Value& rows,
                                 const std::map<std::string, Expr>* assignments, const Turn* turn) {
  std::unique_ptr<Scratch> scratch = takeScratch();
  base::Error err = insert(ctx, table, rows, assignments, turn, *scratch);
  giveBack(std::move(scratch));
  return err;
}

base::Error BulkInserter::insert(const base::Context& ctx, const std::string& table,
                                 const clause::Value& rows,
                                 const std::map<std::string, Expr>* assignments, const Turn* turn,
                                 Scratch& scratch) {
  if (postgres_ || mysql_) {
    velmar::Session s;
    s.Context = &ctx;
    velmar::DBPtr tx = db_->Session(s)->Table(table);
    SliceRows& values = scratch.rows;
    bool bulk = false;
    if (base::Error err = SliceRows::Read(tx, rows, &bulk, &values)) return err;
    const std::string conflict = assignments != nullptr ? conflictClause(tx, *assignments) : "";
    const std::string* onConflict = assignments != nullptr ? &conflict : nullptr;
    if (bulk && mysql_) {
      return InsertValues(ctx, tx, table, values, onConflict, turn, scratch.text, scratch.args);
    }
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
      base::Error err;
      if (plan.copy && assignments == nullptr) {
        UpsertLanes::Held held;
        err = TakeTurn(ctx, turn, &held);
        if (!err) err = Copy(ctx, tx, table, values, scratch.text);
      } else {
        err = Unnest(ctx, tx, table, values, plan, onConflict, turn, scratch.text, scratch.args);
      }
      if (err) forget(table);
      return err;
    }
  }
  UpsertLanes::Held held;
  if (base::Error err = TakeTurn(ctx, turn, &held)) return err;
  return InsertRows(db_, ctx, table, rows, assignments);
}

std::string BulkInserter::conflictClause(const velmar::DBPtr& tx,
                                         const std::map<std::string, Expr>& assignments) {
  // The clause is the ORM's rendering of the assignments' texts alone (it
  // binds none of their values), in the inserter's one dialect.
  std::string key;
  for (const auto& [column, e] : assignments) {
    key += column;
    key += '\0';
    key += e.SQL;
    key += '\0';
  }
  {
    std::lock_guard lock(mu_);
    auto it = conflicts_.find(key);
    if (it != conflicts_.end()) return it->second;
  }
  std::string clause = ConflictClause(tx, assignments);
  std::lock_guard lock(mu_);
  if (conflicts_.size() >= kMaxConflictClauses) conflicts_.clear();
  conflicts_.emplace(std::move(key), clause);
  return clause;
}

std::unique_ptr<BulkInserter::Scratch> BulkInserter::takeScratch() {
  std::lock_guard lock(mu_);
  if (spare_.empty()) return std::make_unique<Scratch>();
  std::unique_ptr<Scratch> scratch = std::move(spare_.back());
  spare_.pop_back();
  return scratch;
}

void BulkInserter::giveBack(std::unique_ptr<Scratch> scratch) {
  // A buffer grown past the bound is let go.
  if (scratch->text.capacity() > kKeptBufferBytes) std::string().swap(scratch->text);
  if (scratch->args.capacity() * sizeof(sql::Value) > kKeptBufferBytes) {
    std::vector<sql::Value>().swap(scratch->args);
  }
  std::lock_guard lock(mu_);
  if (spare_.size() < kMaxSpare) spare_.push_back(std::move(scratch));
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

}  // namespace norq::analytics::ulvos::sqldb
