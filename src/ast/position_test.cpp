/*
 * Checks printing, ordering, merging and resetting with distinct numbers, so that swapped fields
 * show up.
 */
#include "ast/position.h"

#include <gtest/gtest.h>

namespace norq::ast {
namespace {

TEST(PositionTest, StringMergesAndOrder) {
  Position p{3, 4, 5, 1};
  EXPECT_EQ(p.String(), "3:5-4:1");
  // Only the end is set, as IsBefore reads nothing else from its left side.
  Position end{0, 2, 0, 7};
  EXPECT_TRUE(end.IsBefore(Position{2, 2, 8, 9}));
  EXPECT_FALSE(end.IsBefore(Position{2, 2, 7, 9}));
  EXPECT_TRUE(end.IsBefore(Position{3, 3, 1, 1}));
  Position m;
  m.MergeStartIntoStart(Position{5, 6, 7, 8});
  m.MergeEndIntoEnd(Position{5, 6, 7, 8});
  EXPECT_EQ(m, (Position{5, 6, 7, 8}));
  // The start 1:3 becomes the end of m, whose own start 5:7 stays.
  m.MergeStartIntoEnd(Position{1, 2, 3, 4});
  EXPECT_EQ(m, (Position{5, 1, 7, 3}));
  m.Reset();
  EXPECT_EQ(m, (Position{1, 1, 1, 1}));
}

}  // namespace
}  // namespace norq::ast
