// Builds an operation into one reused document (reset between rounds) and
// copies its selection sets, counting the heap allocations of each round:
// { a0(x: 1, y: 2) { b0(x: 1, y: 2) { c0(x: 1, y: 2) ... c3 } ... b5 } ... a7 },
// 57 selection sets and 248 fields of two arguments each. The counter
// "allocs/round" is the number of operator new calls per round.
// bench-deps: norq::ast
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "ast/document.h"

namespace {

std::atomic<int64_t> allocations{0};

}  // namespace

// Out of line, so the compiler never pairs an inlined delete's free with
// this new (a false -Wmismatched-new-delete).
[[gnu::noinline]] void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace norq;

constexpr int kOuter = 8;
constexpr int kMiddle = 6;
constexpr int kLeaves = 4;

int64_t AddFieldWithArguments(ast::Document& d, std::string_view name, int64_t selectionSet) {
  ast::Field field;
  field.Name = d.Input.AppendInputString(name);
  if (selectionSet != -1) {
    field.HasSelections = true;
    field.SelectionSet = selectionSet;
  }
  int64_t ref = d.AddField(field).Ref;
  d.AddArgumentToField(
      ref,
      d.ImportArgument("x", ast::Value{ast::ValueKindInteger, d.ImportIntValue("1", false), {}}));
  d.AddArgumentToField(
      ref,
      d.ImportArgument("y", ast::Value{ast::ValueKindInteger, d.ImportIntValue("2", false), {}}));
  return ref;
}

void AddFieldSelection(ast::Document& d, int64_t set, int64_t field) {
  d.AddSelection(set, ast::Selection{ast::SelectionKindField, field});
}

int64_t BuildOperation(ast::Document& d) {
  int64_t top = d.AddSelectionSet().Ref;
  for (int a = 0; a < kOuter; a++) {
    int64_t outer = d.AddSelectionSet().Ref;
    for (int b = 0; b < kMiddle; b++) {
      int64_t middle = d.AddSelectionSet().Ref;
      for (int c = 0; c < kLeaves; c++) {
        AddFieldSelection(d, middle, AddFieldWithArguments(d, "c" + std::to_string(c), -1));
      }
      AddFieldSelection(d, outer, AddFieldWithArguments(d, "b" + std::to_string(b), middle));
    }
    AddFieldSelection(d, top, AddFieldWithArguments(d, "a" + std::to_string(a), outer));
  }
  return top;
}

void BM_BuildAndCopyOperation(benchmark::State& state) {
  ast::Document d;
  // One round first, so the lists have grown to the document's size.
  d.CopySelectionSet(BuildOperation(d));
  d.Reset();
  int64_t before = allocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(d.CopySelectionSet(BuildOperation(d)));
    d.Reset();
  }
  int64_t count = allocations.load() - before;
  state.counters["allocs/round"] =
      static_cast<double>(count) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_BuildAndCopyOperation)->Unit(benchmark::kMicrosecond);

}  // namespace
