/*
 * Checks both tables against one list of names in which the position is the kind's number, so a
 * wrong number, a missing pair or tables that disagree all fail.
 */
#include "ast/introspection_type_kinds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norq::ast::introspection {
namespace {

TEST(IntrospectionTypeKindsTest, TablesHoldTheEightKinds) {
  const std::vector<std::string> names = {"SCALAR", "LIST",      "NON_NULL", "OBJECT",
                                          "ENUM",   "INTERFACE", "UNION",    "INPUT_OBJECT"};
  ASSERT_EQ(TypeKindMap.size(), names.size());
  ASSERT_EQ(TypeKindValue.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    auto kind = static_cast<TypeKind>(i);
    ASSERT_TRUE(TypeKindMap.contains(kind));
    EXPECT_EQ(TypeKindMap.at(kind), names[i]);
    auto it = TypeKindValue.find(names[i]);
    ASSERT_NE(it, TypeKindValue.end());
    EXPECT_EQ(it->second, kind);
  }
  // One past the last kind is absent, and names match by exact case.
  EXPECT_FALSE(TypeKindMap.contains(static_cast<TypeKind>(8)));
  EXPECT_FALSE(TypeKindValue.contains("scalar"));
}

}  // namespace
}  // namespace norq::ast::introspection
