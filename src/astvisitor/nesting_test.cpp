// A query whose fields nest far deeper than a request task's stack allows a
// plain recursion: the walk stops with an internal error on a task-sized
// stack, and an ordinary depth is walked whole there.
#include <gtest/gtest.h>

#include "astvisitor/testing_documents.h"
#include "astvisitor/walker.h"
#include "runtime/testing_task_stack.h"

namespace norq::astvisitor {
namespace {

using runtime::testing::RunOnTaskStack;
using testing::F;

class FieldCounter : public EnterFieldVisitor {
 public:
  void EnterField(int64_t) override { ++entered; }
  int entered = 0;
};

// query { user { friends { friends ... { name } } } }, depth friends fields
// deep.
void BuildDeepQuery(ast::Document& op, int depth) {
  testing::OperationBuilder b{op};
  int64_t set = b.Set({F(b.Field("name"))});
  for (int i = 0; i < depth; ++i) set = b.Set({F(b.Field("friends", "", {}, set))});
  b.Operation(ast::OperationTypeQuery, "", b.Set({F(b.Field("user", "", {}, set))}));
}

TEST(WalkerNestingTest, DeepSelectionsStopTheWalkWithAnError) {
  for (int depth : {20000, 30}) {
    ast::Document schema;
    testing::BuildSchema(schema);
    ast::Document op;
    BuildDeepQuery(op, depth);
    Walker walker;
    FieldCounter fields;
    walker.RegisterEnterFieldVisitor(&fields);
    ast::Report report;
    ASSERT_TRUE(RunOnTaskStack([&] { walker.Walk(&op, &schema, &report); }));
    if (depth == 30) {
      EXPECT_TRUE(report.InternalErrors.empty()) << report.Error();
      EXPECT_EQ(fields.entered, depth + 2);
      continue;
    }
    ASSERT_EQ(report.InternalErrors.size(), 1u) << report.Error();
    EXPECT_EQ(report.InternalErrors[0].Message(), "selection sets nested too deeply to walk");
    EXPECT_GT(fields.entered, 0);
    EXPECT_LT(fields.entered, depth);
  }
}

}  // namespace
}  // namespace norq::astvisitor
