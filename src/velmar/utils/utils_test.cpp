/*
 * Exercises the helpers on small values: truth and text conversion, grouping keys, name
 * characters, the caller position and equality.
 */
#include "velmar/utils/utils.h"

#include <gtest/gtest.h>

namespace norq::velmar::utils {
namespace {

TEST(Utils, CheckTruthAndToString) {
  EXPECT_FALSE(CheckTruth(reflect::Dynamic::Of(std::string("FALSE"))));
  EXPECT_TRUE(CheckTruth(reflect::Dynamic::Of(std::string("no"))));
  EXPECT_TRUE(CheckTruth(reflect::Dynamic::Of(std::string(""))));
  EXPECT_FALSE(CheckTruth(reflect::Dynamic::Of(reflect::GoInt(0))));
  EXPECT_TRUE(CheckTruth(reflect::Dynamic::Of(reflect::GoInt(2))));
  EXPECT_EQ(ToString(reflect::Dynamic::Of(int16_t(-3))), "-3");
  EXPECT_EQ(ToString(reflect::Dynamic::Of(1.5)), "");
  // The third value is a pointer, and its pointee 2 appears in the key.
  EXPECT_EQ(
      ToStringKey({reflect::Dynamic::Of(std::string("a")), reflect::Dynamic::Of(reflect::GoInt(1)),
                   reflect::Dynamic::Of(reflect::Ptr<reflect::GoInt>::Make(2))}),
      "a_1_2");
}

TEST(Utils, NameCharactersAndCaller) {
  for (char32_t c : {U'é', U'1', U'_', U'*'}) EXPECT_FALSE(IsValidDBNameChar(c));
  for (char32_t c : {U' ', U'(', U','}) EXPECT_TRUE(IsValidDBNameChar(c));
  EXPECT_EQ(FileWithLineNum(), "");
  std::string outer_line;
  {
    CallerScope outer;
    outer_line = FileWithLineNum();
    // The inner scope is opened on a later line, so equal text shows that the outer position is
    // still the one reported.
    CallerScope inner;
    EXPECT_EQ(FileWithLineNum(), outer_line);
  }
  // Only the file name is matched, because the directory depends on the build and the line number
  // moves with edits.
  EXPECT_NE(outer_line.find("utils_test.cpp:"), std::string::npos);
  EXPECT_EQ(FileWithLineNum(), "");
}

TEST(Utils, AssertEqual) {
  EXPECT_TRUE(
      AssertEqual(reflect::Dynamic::Of(std::string("a")), reflect::Dynamic::Of(std::string("a"))));
  // The number is the same but the types differ, and that alone makes the values unequal.
  EXPECT_FALSE(
      AssertEqual(reflect::Dynamic::Of(reflect::GoInt(1)), reflect::Dynamic::Of(int64_t(1))));
}

}  // namespace
}  // namespace norq::velmar::utils
