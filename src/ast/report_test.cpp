/*
 * Pins the exact text of a Report and of the two error constructors, so a change of wording or
 * separators in report.cpp shows up here.
 */
#include "ast/report.h"

#include <gtest/gtest.h>

namespace norq::ast {
namespace {

TEST(ReportTest, ErrorTextAndLifecycle) {
  Report r;
  EXPECT_FALSE(r.HasErrors());
  EXPECT_EQ(r.Error(), "");
  r.AddInternalError(base::New("a"));
  r.AddInternalError(base::New("b"));
  r.AddExternalError(ExternalError{"m", {}, {}});
  // Covers both separators: between two internal errors and between the internal and external
  // groups.
  EXPECT_EQ(r.Error(), "internal: a\ninternal: b\nexternal: m, locations: [], path: []");
  r.Reset();
  EXPECT_FALSE(r.HasErrors());
  // Two locations, to show the space between them, and a path with one named item.
  r.AddExternalError(ExternalError{"x", Path{PathItem{FieldName, 0, "q"}}, {{1, 5}, {2, 3}}});
  EXPECT_TRUE(r.HasErrors());
  EXPECT_EQ(r.Error(), "external: x, locations: [{Line:1 Column:5} {Line:2 Column:3}], path: [q]");
}

TEST(ReportTest, WalkerErrorConstructors) {
  EXPECT_EQ(ErrFieldUndefinedOnType("x", "T").Message, "field: x not defined on type: T");
  EXPECT_EQ(ErrTypeUndefined("String").Message, "Unknown type \"String\".");
}

}  // namespace
}  // namespace norq::ast
