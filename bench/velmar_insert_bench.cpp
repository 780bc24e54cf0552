// Builds and renders INSERT statements of the analytics writers' shape: 50
// columns, one row, ON CONFLICT with an assignment per column.
// bench-deps: norq::velmar
#include <benchmark/benchmark.h>

#include "velmar/statement.h"

namespace {

using namespace norq::velmar;

// Supplies just what rendering needs, numbered placeholders and quoted identifiers. The other
// overrides return empty or null results, as the benchmark builds SQL text and runs none of it.
class PgLikeDialect : public Dialector {
 public:
  // The placeholder number is the current size of stmt.Vars, so the value must already be in that
  // list: with one value there this writes $1, and the row's fiftieth gives $50.
  void BindVarTo(clause::Writer& w, Statement& stmt, const clause::Value&) override {
    w.WriteByte('$');
    w.WriteString(std::to_string(stmt.Vars.size()));
  }
  std::string DataTypeOf(const schema::Field&) override { return ""; }
  clause::ExprPtr DefaultValueOf(const schema::Field&) override { return nullptr; }
  std::string Explain(std::string_view sql, const clause::List&) override {
    return std::string(sql);
  }
  norq::base::Error Initialize(DB&) override { return {}; }
  std::shared_ptr<norq::velmar::Migrator> Migrator(DB&) override { return nullptr; }
  std::string Name() const override { return "pglike"; }
  void QuoteTo(clause::Writer& w, std::string_view id) override {
    w.WriteByte('"');
    w.WriteString(id);
    w.WriteByte('"');
  }
};

void BM_Insert50WithOnConflict(benchmark::State& state) {
  auto config = std::make_shared<Config>();
  config->Dialector = std::make_shared<PgLikeDialect>();
  auto root = NewHandle(config);
  std::vector<clause::Column> columns;
  // A std::map iterates in name order, not numeric order, so column_10 comes before column_2.
  std::map<std::string, clause::Value> updates;
  for (int i = 0; i < 50; i++) {
    std::string name = "column_" + std::to_string(i);
    columns.push_back({"", name, "", false});
    // Each assignment adds the proposed row's value to the stored one, as in
    // "vorl_analytics".column_3 + excluded.column_3.
    updates[name] = clause::Expr("\"vorl_analytics\"." + name + " + excluded." + name);
  }
  clause::Set assignments = clause::Assignments(updates);
  // Names the clauses for Build to render, in the order they take in the statement.
  const std::vector<std::string> order = {"INSERT", "VALUES", "ON CONFLICT"};
  int64_t n = 0;
  for (auto _ : state) {
    auto db = root->getInstance();
    Statement& s = *db->Statement;
    s.Table = "vorl_analytics";
    clause::Values values;
    values.Columns = columns;
    clause::List row;
    row.reserve(50);
    // Adding n changes the values from pass to pass: the first row holds 0 to 49, the second 1 to
    // 50.
    for (int i = 0; i < 50; i++) row.emplace_back(static_cast<int64_t>(i + n));
    values.Values.push_back(std::move(row));
    clause::OnConflict oc;
    oc.Columns = {{"", "id", "", false}};
    // The assignments are prepared once and copied here, so the loop pays for the copy but not for
    // building 50 expressions.
    oc.DoUpdates = assignments;
    s.AddClause(std::make_shared<clause::Insert>());
    s.AddClause(std::make_shared<clause::Values>(std::move(values)));
    s.AddClause(std::make_shared<clause::OnConflict>(std::move(oc)));
    s.Build(order);
    benchmark::DoNotOptimize(s.SQL.data());
    n++;
  }
  state.SetItemsProcessed(n);
}
BENCHMARK(BM_Insert50WithOnConflict)->Iterations(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace
