// Walks a schema of 1,000 object types and an operation of 10,000
// selections with a visitor registered for every callback; the counter
// "visits/s" is the number of visitor calls per second.
// bench-deps: norq::astvisitor norq::ast
#include <benchmark/benchmark.h>

#include <string>

#include "ast/document.h"
#include "astvisitor/walker.h"

namespace {

using namespace norq;

// Measures how fast the walker can dispatch callbacks by giving it a visitor whose methods do
// nothing but increment one counter. BuildSchema and BuildOperation fill two documents that fit
// each other: each tN field selected by the operation exists on Query, and each fN on the type TN
// it returns. Walk builds both, registers the visitor once and then walks one of them per timed
// round. The override on each callback makes a changed base signature fail to compile instead of
// silently lowering the count.
class CountingVisitor : public astvisitor::AllNodesVisitor {
 public:
  // Runs on over all rounds of one Walk call; the rate computed at the end relies on that.
  int64_t visits = 0;
  void EnterDocument(ast::Document*, ast::Document*) override { visits++; }
  void LeaveDocument(ast::Document*, ast::Document*) override { visits++; }
  void EnterDirectiveLocation(ast::DirectiveLocation) override { visits++; }
  void LeaveDirectiveLocation(ast::DirectiveLocation) override { visits++; }
  void EnterUnionMemberType(int64_t) override { visits++; }
  void LeaveUnionMemberType(int64_t) override { visits++; }
  void EnterOperationDefinition(int64_t) override { visits++; }
  void LeaveOperationDefinition(int64_t) override { visits++; }
  void EnterSelectionSet(int64_t) override { visits++; }
  void LeaveSelectionSet(int64_t) override { visits++; }
  void EnterField(int64_t) override { visits++; }
  void LeaveField(int64_t) override { visits++; }
  void EnterArgument(int64_t) override { visits++; }
  void LeaveArgument(int64_t) override { visits++; }
  void EnterFragmentSpread(int64_t) override { visits++; }
  void LeaveFragmentSpread(int64_t) override { visits++; }
  void EnterInlineFragment(int64_t) override { visits++; }
  void LeaveInlineFragment(int64_t) override { visits++; }
  void EnterFragmentDefinition(int64_t) override { visits++; }
  void LeaveFragmentDefinition(int64_t) override { visits++; }
  void EnterVariableDefinition(int64_t) override { visits++; }
  void LeaveVariableDefinition(int64_t) override { visits++; }
  void EnterDirective(int64_t) override { visits++; }
  void LeaveDirective(int64_t) override { visits++; }
  void EnterObjectTypeDefinition(int64_t) override { visits++; }
  void LeaveObjectTypeDefinition(int64_t) override { visits++; }
  void EnterFieldDefinition(int64_t) override { visits++; }
  void LeaveFieldDefinition(int64_t) override { visits++; }
  void EnterInputValueDefinition(int64_t) override { visits++; }
  void LeaveInputValueDefinition(int64_t) override { visits++; }
  void EnterInterfaceTypeDefinition(int64_t) override { visits++; }
  void LeaveInterfaceTypeDefinition(int64_t) override { visits++; }
  void EnterInterfaceTypeExtension(int64_t) override { visits++; }
  void LeaveInterfaceTypeExtension(int64_t) override { visits++; }
  void EnterObjectTypeExtension(int64_t) override { visits++; }
  void LeaveObjectTypeExtension(int64_t) override { visits++; }
  void EnterScalarTypeDefinition(int64_t) override { visits++; }
  void LeaveScalarTypeDefinition(int64_t) override { visits++; }
  void EnterScalarTypeExtension(int64_t) override { visits++; }
  void LeaveScalarTypeExtension(int64_t) override { visits++; }
  void EnterUnionTypeDefinition(int64_t) override { visits++; }
  void LeaveUnionTypeDefinition(int64_t) override { visits++; }
  void EnterUnionTypeExtension(int64_t) override { visits++; }
  void LeaveUnionTypeExtension(int64_t) override { visits++; }
  void EnterEnumTypeDefinition(int64_t) override { visits++; }
  void LeaveEnumTypeDefinition(int64_t) override { visits++; }
  void EnterEnumTypeExtension(int64_t) override { visits++; }
  void LeaveEnumTypeExtension(int64_t) override { visits++; }
  void EnterEnumValueDefinition(int64_t) override { visits++; }
  void LeaveEnumValueDefinition(int64_t) override { visits++; }
  void EnterInputObjectTypeDefinition(int64_t) override { visits++; }
  void LeaveInputObjectTypeDefinition(int64_t) override { visits++; }
  void EnterInputObjectTypeExtension(int64_t) override { visits++; }
  void LeaveInputObjectTypeExtension(int64_t) override { visits++; }
  void EnterDirectiveDefinition(int64_t) override { visits++; }
  void LeaveDirectiveDefinition(int64_t) override { visits++; }
  void EnterSchemaDefinition(int64_t) override { visits++; }
  void LeaveSchemaDefinition(int64_t) override { visits++; }
  void EnterSchemaExtension(int64_t) override { visits++; }
  void LeaveSchemaExtension(int64_t) override { visits++; }
  void EnterRootOperationTypeDefinition(int64_t) override { visits++; }
  void LeaveRootOperationTypeDefinition(int64_t) override { visits++; }
};

// BuildSchema and BuildOperation share these two sizes, which keeps the operation valid against
// the schema. They give 1000 * 9 leaf selections plus 1000 outer ones, the 10,000 in the
// benchmark's name. Changing either makes the benchmark names wrong.
constexpr int kTypes = 1000;
constexpr int kFieldsPerType = 9;

// type Query { t0: T0 ... t999: T999 }, type Ti { f0: String ... f8: String }
void BuildSchema(ast::Document& d) {
  d.ImportScalarTypeDefinition("String", "");
  ast::RefList queryFields;
  // Each pass adds one object type and collects the Query field that returns it, so Query itself
  // can only be added after the loop, once its field list is complete. Together with the fields of
  // Query the schema has 1000 * 9 + 1000 = 10,000 field definitions.
  for (int t = 0; t < kTypes; t++) {
    std::string type = "T" + std::to_string(t);
    ast::RefList fields;
    for (int f = 0; f < kFieldsPerType; f++) {
      // Each field gets a type node of its own from AddNamedType; the link to the scalar or object
      // is by name.
      fields.push_back(
          d.ImportFieldDefinition("f" + std::to_string(f), "", d.AddNamedType("String"), {}, {}));
    }
    d.ImportObjectTypeDefinition(type, "", fields, {});
    queryFields.push_back(
        d.ImportFieldDefinition("t" + std::to_string(t), "", d.AddNamedType(type), {}, {}));
  }
  d.ImportObjectTypeDefinition("Query", "", queryFields, {});
  d.ImportSchemaDefinition("Query", "", "");
}

// { t0 { f0 ... f8 } ... t999 { f0 ... f8 } }: 10,000 selections.
void BuildOperation(ast::Document& d) {
  // Selection sets are referred to by number, so a set can be created empty here and filled later.
  // One top set and 1000 inner ones make 1001.
  int64_t top = d.AddSelectionSet().Ref;
  for (int t = 0; t < kTypes; t++) {
    int64_t inner = d.AddSelectionSet().Ref;
    for (int f = 0; f < kFieldsPerType; f++) {
      // A leaf leaves HasSelections and SelectionSet at their defaults; only the tN fields below
      // set them.
      ast::Field field;
      field.Name = d.Input.AppendInputString("f" + std::to_string(f));
      d.AddSelection(inner, ast::Selection{ast::SelectionKindField, d.AddField(field).Ref});
    }
    ast::Field field;
    field.Name = d.Input.AppendInputString("t" + std::to_string(t));
    // The flag and the reference are set together: the flag says that there is a set, the
    // reference says which one.
    field.HasSelections = true;
    field.SelectionSet = inner;
    d.AddSelection(top, ast::Selection{ast::SelectionKindField, d.AddField(field).Ref});
  }
  ast::OperationDefinition op;
  op.OperationType = ast::OperationTypeQuery;
  op.SelectionSet = top;
  op.HasSelections = true;
  // The operation is added last, when top already holds all 1000 of its selections, and as a root
  // node, which ties the selection sets to the document.
  d.AddOperationDefinitionToRootNodes(op);
}

// Both documents are built whichever one is walked, and all of the setup stays outside the timed
// loop.
void Walk(benchmark::State& state, bool operation) {
  ast::Document schema;
  BuildSchema(schema);
  ast::Document op;
  BuildOperation(op);
  astvisitor::Walker walker;
  CountingVisitor visitor;
  // The walker is given the visitor's address, so the visitor has to stay alive for as long as
  // walks go on.
  walker.RegisterAllNodesVisitor(&visitor);
  ast::Report report;
  for (auto _ : state) {
    // Clears what the round before reported, so errors do not pile up. It also means that the
    // check after the loop sees the last round only; as the input does not change between rounds,
    // that one stands for the others.
    report.Reset();
    if (operation) {
      walker.Walk(&op, &schema, &report);
    } else {
      // The schema is itself the document being walked here, so there is no separate definition to
      // pass.
      walker.Walk(&schema, nullptr, &report);
    }
  }
  if (report.HasErrors()) state.SkipWithError(report.Error().c_str());
  // The counter already covers all rounds, so unlike a per-round figure it must not be multiplied
  // by the iteration count; kIsRate divides it by the elapsed time.
  state.counters["visits/s"] =
      benchmark::Counter(static_cast<double>(visitor.visits), benchmark::Counter::kIsRate);
}

void BM_WalkSchema1000Types(benchmark::State& state) { Walk(state, false); }
void BM_WalkOperation10000Selections(benchmark::State& state) { Walk(state, true); }

BENCHMARK(BM_WalkSchema1000Types)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkOperation10000Selections)->Unit(benchmark::kMillisecond);

}  // namespace
