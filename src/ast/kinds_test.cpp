/*
 * Checks the number-to-text conversion at the edges of the enumerations' ranges, where a wrong
 * start or table length would show.
 */
#include "ast/kinds.h"

#include <gtest/gtest.h>

namespace norq::ast {
namespace {

TEST(KindsTest, StringNamesConstantsAndFallsBackForOtherNumbers) {
  EXPECT_EQ(String(NodeKindUnknown), "NodeKindUnknown");
  EXPECT_EQ(String(NodeKindVariableDefinition), "NodeKindVariableDefinition");
  EXPECT_EQ(String(static_cast<NodeKind>(51)), "NodeKind(51)");
  // 7 is a valid number, but of ValueKind; the overload chosen by the argument's type decides the
  // range.
  EXPECT_EQ(String(static_cast<NodeKind>(7)), "NodeKind(7)");
  EXPECT_EQ(String(static_cast<ValueKind>(3)), "ValueKind(3)");
  EXPECT_EQ(String(ValueKindEnum), "ValueKindEnum");
  // A number below zero must not reach the table.
  EXPECT_EQ(String(static_cast<OperationType>(-1)), "OperationType(-1)");
  EXPECT_EQ(String(TypeKindNonNull), "TypeKindNonNull");
  EXPECT_EQ(String(SelectionKindInlineFragment), "SelectionKindInlineFragment");
  EXPECT_EQ(String(PathKind::FieldName), "FieldName");
  EXPECT_EQ(String(static_cast<PathKind>(3)), "PathKind(3)");
}

}  // namespace
}  // namespace norq::ast
