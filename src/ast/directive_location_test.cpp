/*
 * Checks the conversions of directive locations and takes one set through its life: filled by word
 * and by value, iterated, then reduced. A successful SetFromRaw returns an error that tests false,
 * which the first check on the set relies on.
 */
#include "ast/directive_location.h"

#include <gtest/gtest.h>

namespace norq::ast {
namespace {

TEST(DirectiveLocationTest, TextsWordsAndSets) {
  EXPECT_EQ(String(ExecutableDirectiveLocationField), "ExecutableDirectiveLocationField");
  EXPECT_EQ(String(static_cast<DirectiveLocation>(20)), "DirectiveLocation(20)");
  EXPECT_EQ(LiteralBytes(DirectiveLocationUnknown), "");
  EXPECT_EQ(LiteralString(TypeSystemDirectiveLocationInputFieldDefinition),
            "INPUT_FIELD_DEFINITION");

  DirectiveLocations set;
  EXPECT_FALSE(set.SetFromRaw("FIELD"));
  EXPECT_TRUE(set.Get(ExecutableDirectiveLocationField));
  // Neither a capitalised nor a lower-case form matches, since the lookup is by exact case.
  EXPECT_EQ(set.SetFromRaw("Field").Message(), "invalid directive location: Field");
  EXPECT_EQ(set.SetFromRaw("query").Message(), "invalid directive location: query");
  // The set can store location 0, but iteration passes over it, hence two entries below.
  set.Set(DirectiveLocationUnknown);
  set.Set(TypeSystemDirectiveLocationInputFieldDefinition);
  DirectiveLocationIterable it = set.Iterable();
  std::vector<DirectiveLocation> seen;
  while (it.Next()) seen.push_back(it.Value());
  EXPECT_EQ(seen,
            (std::vector<DirectiveLocation>{ExecutableDirectiveLocationField,
                                            TypeSystemDirectiveLocationInputFieldDefinition}));
  // The exhausted iterator still holds the last location it yielded.
  EXPECT_EQ(it.Value(), TypeSystemDirectiveLocationInputFieldDefinition);
  set.Unset(ExecutableDirectiveLocationField);
  EXPECT_FALSE(set.Get(ExecutableDirectiveLocationField));
}

}  // namespace
}  // namespace norq::ast
