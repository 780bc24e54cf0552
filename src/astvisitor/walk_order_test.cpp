// Visit order of whole walks, compared with committed goldens. Set
// NORQ_UPDATE_GOLDENS=1 to rewrite them after a deliberate change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "astvisitor/testing_documents.h"

namespace norq::astvisitor {
namespace {

using testing::BuildOperation;
using testing::BuildSchema;
using testing::LogVisitor;

// Compares got with the committed file called name and puts the full path into the failure
// message.
void ExpectGolden(const std::string& got, const std::string& name) {
  std::string path = std::string(NORQ_TESTDATA_DIR) + "/" + name;
  // Only the presence of the variable counts, so even an empty value or 0 rewrites the file.
  if (std::getenv("NORQ_UPDATE_GOLDENS") != nullptr) {
    // The temporary stream closes at the end of this statement, so the file is complete before
    // ReadFile below opens it.
    std::ofstream(path) << got;
  }
  EXPECT_EQ(got, testing::ReadFile(path)) << "golden " << path;
}

TEST(WalkOrderTest, OperationWithFragmentsInlineFragmentsAndDirectives) {
  ast::Document schema;
  BuildSchema(schema);
  ast::Document op;
  BuildOperation(op);
  Walker walker;
  LogVisitor log(&walker, &op, &schema);
  walker.RegisterAllNodesVisitor(&log);
  ast::Report report;
  walker.Walk(&op, &schema, &report);
  EXPECT_FALSE(report.HasErrors()) << report.Error();
  ExpectGolden(log.Text(), "walk_operation.golden");
  // A finished walk must have undone each push and each depth step, or the next walk would start
  // with stale context.
  EXPECT_TRUE(walker.Ancestors.empty());
  EXPECT_TRUE(walker.Path.empty());
  EXPECT_EQ(walker.Depth, 0);
}

TEST(WalkOrderTest, TypeSystemDocument) {
  ast::Document schema;
  BuildSchema(schema);
  Walker walker;
  LogVisitor log(&walker, &schema, &schema);
  walker.RegisterAllNodesVisitor(&log);
  ast::Report report;
  // A null definition is enough here, because only operations and fragments need a schema.
  walker.Walk(&schema, nullptr, &report);
  EXPECT_FALSE(report.HasErrors()) << report.Error();
  ExpectGolden(log.Text(), "walk_schema.golden");
}

}  // namespace
}  // namespace norq::astvisitor
