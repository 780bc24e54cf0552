// Values, types and selection sets nested far deeper than a request task's
// stack allows a plain recursion: printing, the conversion to JSON and the
// copies end with their error on a task-sized stack, and ordinary depths
// are untouched there; equality and the variable search answer at any
// depth.
#include <gtest/gtest.h>

#include <string>

#include "ast/document.h"
#include "ast/testing_builders.h"
#include "runtime/testing_task_stack.h"

namespace norq::ast {
namespace {

using runtime::testing::RunOnTaskStack;
using testing::F;

constexpr int kDeep = 20000;
constexpr int kOrdinary = 30;

enum class Nest { kList, kObject };

// The value 1 inside depth lists ([[1]]) or objects ({a: {a: 1}}); the
// outermost value is the last record of Values.
Value Nested(Document& doc, Nest nest, int depth) {
  Value v{ValueKindInteger, doc.ImportIntValue("1", false), {}};
  for (int i = 0; i < depth; ++i) {
    if (nest == Nest::kList) {
      v = Value{ValueKindList, doc.ImportListValue({doc.AddValue(v)}), {}};
    } else {
      v = Value{ValueKindObject, doc.ImportObjectValue({doc.ImportObjectField("a", v)}), {}};
    }
  }
  doc.AddValue(v);
  return v;
}

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct Outcome {
  std::string printed, json, copyError;
  base::Error printErr, jsonErr;
  int64_t copy = -1;
};

Outcome PrintConvertAndCopyOnTaskStack(Document& doc, const Value& v) {
  Outcome out;
  EXPECT_TRUE(RunOnTaskStack([&] {
    std::tie(out.printed, out.printErr) = doc.PrintValueBytes(v);
    std::tie(out.json, out.jsonErr) = doc.ValueToJSON(v);
    try {
      out.copy = doc.CopyValue(static_cast<int64_t>(doc.Values.size()) - 1);
    } catch (const NestingError& e) {
      out.copyError = e.what();
    }
  }));
  return out;
}

TEST(NestingTest, DeepValuesEndWithAnError) {
  for (Nest nest : {Nest::kList, Nest::kObject}) {
    Document doc;
    Outcome out = PrintConvertAndCopyOnTaskStack(doc, Nested(doc, nest, kDeep));
    EXPECT_EQ(out.printErr.Message(), "value nested too deeply to print");
    EXPECT_EQ(out.jsonErr.Message(), "value nested too deeply to convert to JSON");
    EXPECT_TRUE(out.json.empty());
    EXPECT_EQ(out.copyError, "value nested too deeply to copy");
  }
}

TEST(NestingTest, OrdinaryValuesPrintConvertAndCopyOnATaskStack) {
  struct Case {
    Nest nest;
    std::string printed, json;
  };
  for (const Case& c : {
           Case{Nest::kList, Repeat("[", kOrdinary) + "1" + Repeat("]", kOrdinary),
                Repeat("[", kOrdinary) + "1" + Repeat("]", kOrdinary)},
           Case{Nest::kObject, Repeat("{a: ", kOrdinary) + "1" + Repeat("}", kOrdinary),
                Repeat(R"({"a":)", kOrdinary) + "1" + Repeat("}", kOrdinary)},
       }) {
    Document doc;
    Outcome out = PrintConvertAndCopyOnTaskStack(doc, Nested(doc, c.nest, kOrdinary));
    EXPECT_FALSE(out.printErr);
    EXPECT_EQ(out.printed, c.printed);
    EXPECT_FALSE(out.jsonErr);
    EXPECT_EQ(out.json, c.json);
    ASSERT_GE(out.copy, 0) << out.copyError;
    EXPECT_EQ(doc.PrintValueBytes(doc.Values.at(out.copy)).first, c.printed);
  }
}

// Comparing and looking for variables need no stack per level: deep values
// answer as shallow ones do, a difference or a variable at the innermost
// level included.
TEST(NestingTest, DeepValuesCompareAndAreSearchedForVariables) {
  for (Nest nest : {Nest::kList, Nest::kObject}) {
    Document doc;
    const Value one = Nested(doc, nest, kDeep);
    const Value same = Nested(doc, nest, kDeep);
    const Value shallower = Nested(doc, nest, kDeep - 1);
    Value innermostDiffers{ValueKindInteger, doc.ImportIntValue("2", false), {}};
    Value withVariable{ValueKindVariable, doc.ImportVariableValue("v"), {}};
    for (int i = 0; i < kDeep; ++i) {
      for (Value* v : {&innermostDiffers, &withVariable}) {
        *v = nest == Nest::kList ? Value{ValueKindList, doc.ImportListValue({doc.AddValue(*v)}), {}}
                                 : Value{ValueKindObject,
                                         doc.ImportObjectValue({doc.ImportObjectField("a", *v)}),
                                         {}};
      }
    }
    bool equal = false, unequalDepth = true, unequalInnermost = true, variable = false,
         noVariable = true;
    ASSERT_TRUE(RunOnTaskStack([&] {
      equal = doc.ValuesAreEqual(one, same);
      unequalDepth = doc.ValuesAreEqual(one, shallower);
      unequalInnermost = doc.ValuesAreEqual(one, innermostDiffers);
      variable = doc.ValueContainsVariable(withVariable);
      noVariable = doc.ValueContainsVariable(one);
    }));
    EXPECT_TRUE(equal);
    EXPECT_FALSE(unequalDepth);
    EXPECT_FALSE(unequalInnermost);
    EXPECT_TRUE(variable);
    EXPECT_FALSE(noVariable);
  }
}

TEST(NestingTest, DeepTypesEndPrintingWithAnError) {
  for (int depth : {kDeep, kOrdinary}) {
    Document doc;
    int64_t t = doc.AddNamedType("String");
    for (int i = 0; i < depth; ++i) t = i % 2 ? doc.AddNonNullType(t) : doc.AddListType(t);
    std::pair<std::string, base::Error> printed;
    ASSERT_TRUE(RunOnTaskStack([&] { printed = doc.PrintTypeBytes(t); }));
    if (depth == kDeep) {
      EXPECT_EQ(printed.second.Message(), "type nested too deeply to print");
    } else {
      EXPECT_FALSE(printed.second);
      EXPECT_EQ(printed.first, Repeat("[", kOrdinary / 2) + "String" + Repeat("]!", kOrdinary / 2));
    }
  }
}

// The number of fields nested below the first field of set, following
// each one's first selection; the innermost field's name goes to
// *innermost.
int FieldDepth(const Document& doc, int64_t set, std::string* innermost) {
  for (int depth = 0;; ++depth) {
    int64_t field = doc.Selections.at(doc.SelectionSets.at(set).SelectionRefs.at(0)).Ref;
    if (!doc.Fields.at(field).HasSelections) {
      *innermost = doc.FieldNameString(field);
      return depth;
    }
    set = doc.Fields[field].SelectionSet;
  }
}

TEST(NestingTest, DeepSelectionSetsEndCopyingWithAnError) {
  for (int depth : {kDeep, kOrdinary}) {
    testing::Exec e;
    int64_t set = e.Set({F(e.Field("name"))});
    for (int i = 0; i < depth; ++i) set = e.Set({F(e.Field("friends", "", {}, set))});
    int64_t copy = -1;
    std::string error;
    ASSERT_TRUE(RunOnTaskStack([&] {
      try {
        copy = e.doc.CopySelectionSet(set);
      } catch (const NestingError& err) {
        error = err.what();
      }
    }));
    if (depth == kDeep) {
      EXPECT_EQ(error, "selection set nested too deeply to copy");
      continue;
    }
    ASSERT_GT(copy, set) << error;
    std::string innermost;
    EXPECT_EQ(FieldDepth(e.doc, copy, &innermost), kOrdinary);
    EXPECT_EQ(innermost, "name");
  }
}

}  // namespace
}  // namespace norq::ast
