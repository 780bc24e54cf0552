/*
 * Runs one input through appends, range checks and both kinds of reset. The expected offsets build
 * on each other, so the order of the appends matters.
 */
#include <gtest/gtest.h>

#include "ast/document.h"

namespace norq::ast {
namespace {

TEST(InputTest, AppendResetAndViews) {
  Input in;
  EXPECT_EQ(in.AppendInputString("abc"), (ByteSliceReference{0, 3}));
  EXPECT_EQ(in.AppendInputString(""), (ByteSliceReference{3, 3}));
  EXPECT_EQ(in.Length, 3);
  ByteSliceReference second = in.AppendInputString("abc");
  EXPECT_EQ(second, (ByteSliceReference{3, 6}));
  EXPECT_TRUE(in.ByteSliceReferenceContentEquals({0, 3}, second));
  // The second range is a prefix of the first, so equal starts are not enough.
  EXPECT_FALSE(in.ByteSliceReferenceContentEquals({0, 3}, {0, 2}));
  // A text that is a view into the input itself is read before it moves.
  for (int i = 0; i < 10; i++) in.AppendInputBytes(in.ByteSlice({0, 3}));
  EXPECT_EQ(in.RawBytes.substr(in.RawBytes.size() - 3), "abc");
  EXPECT_THROW(in.ByteSlice({2, 1}), std::out_of_range);
  EXPECT_THROW(in.ByteSlice({0, 1000}), std::out_of_range);

  in.Variables = "{}";
  int64_t length = in.Length;
  in.Reset();
  EXPECT_TRUE(in.RawBytes.empty());
  EXPECT_TRUE(in.Variables.empty());
  // Reset leaves Length as it was; the next append or ResetInputBytes sets it again.
  EXPECT_EQ(in.Length, length);
  EXPECT_EQ(in.TextPosition, (Position{1, 1, 1, 1}));
  in.ResetInputString("query");
  EXPECT_EQ(in.Length, 5);
  EXPECT_EQ(in.ByteSliceString({0, 5}), "query");
}

}  // namespace
}  // namespace norq::ast
