/*
 * Checks the emptiness rules of IsZero case by case, and then how IsEmpty looks inside an
 * interface value. Two small records, one nested in the other, carry the walk through hidden
 * members and pointers. The table stores a call for each case instead of a value, because nearly
 * each case has a type of its own, and one loop compares the results with the expected answers.
 */
#include "gateway/apidef/is_zero.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <stdexcept>
#include <string>

#include "base/time.h"
#include "reflect/describe.h"
#include "reflect/dynamic.h"

namespace norq::gateway::apidef {
namespace {

using reflect::Dynamic;
using reflect::Map;
using reflect::Ptr;
using reflect::Slice;

struct WithHidden {
  std::string Visible;
  reflect::GoInt hidden = 0;
};
// The member hidden has an empty tag but is still listed, which is what lets IsZero reach it
// through Fields().
NORQ_RECORD(WithHidden, "main", (Visible, R"(json:"visible")"), (hidden, ""));

// Puts a record and a pointer to bool side by side, so that the pointer rule is also tested below
// the top level.
struct Outer {
  WithHidden Inner;
  Ptr<bool> Flag;
};
NORQ_RECORD(Outer, "main", (Inner, ""), (Flag, ""));

TEST(IsZeroTest, FollowsTheEmptinessTable) {
  // The std::function gives calls to different IsZero instances one common type, so they fit in
  // one array.
  struct Case {
    std::string name;
    std::function<bool()> is_zero;
    bool want;
  };
  const Case cases[] = {
      {"false", [] { return IsZero(false); }, true},
      {"true", [] { return IsZero(true); }, false},
      {"int 0", [] { return IsZero(reflect::GoInt(0)); }, true},
      {"uint16 7", [] { return IsZero(uint16_t(7)); }, false},
      {"0.0", [] { return IsZero(0.0); }, true},
      {"-0.0 has a sign bit", [] { return IsZero(-0.0); }, false},
      {"float32 -0", [] { return IsZero(-0.0f); }, false},
      {"empty text", [] { return IsZero(std::string()); }, true},
      {"text", [] { return IsZero(std::string("x")); }, false},
      {"nil list", [] { return IsZero(Slice<std::string>()); }, true},
      {"empty list", [] { return IsZero(Slice<std::string>::Empty()); }, true},
      {"list", [] { return IsZero(Slice<std::string>{""}); }, false},
      {"nil map", [] { return IsZero(Map<std::string, int64_t>()); }, true},
      {"empty map", [] { return IsZero(Map<std::string, int64_t>::Empty()); }, true},
      {"map",
       [] {
         // The entry's value is 0, yet the map has one entry, and the length alone decides.
         return IsZero(Map<std::string, int64_t>{{"a", 0}});
       },
       false},
      {"zero array",
       [] {
         return IsZero(std::array<int64_t, 2>{0, 0});
       },
       true},
      {"array",
       [] {
         // The first element passes as zero; the loop must go on to the second to find the 1.
         return IsZero(std::array<int64_t, 2>{0, 1});
       },
       false},
      {"nil pointer", [] { return IsZero(Ptr<int64_t>()); }, true},
      {"pointer to 0", [] { return IsZero(Ptr<int64_t>::Make(0)); }, true},
      {"pointer to 1", [] { return IsZero(Ptr<int64_t>::Make(1)); }, false},
      {"pointer to false", [] { return IsZero(Ptr<bool>::Make(false)); }, false},
      {"pointer to empty record", [] { return IsZero(Ptr<WithHidden>::Make()); }, true},
      {"nil interface", [] { return IsZero(Dynamic()); }, true},
      {"interface holding 0", [] { return IsZero(Dynamic::Of(int64_t(0))); }, false},
      {"zero time", [] { return IsZero(base::Time()); }, true},
      {"record", [] { return IsZero(WithHidden{}); }, true},
      {"record, only hidden set",
       [] {
         // Visible is empty and passes; only the 3 in hidden makes the record non-zero.
         return IsZero(WithHidden{"", 3});
       },
       false},
      {"nested record with pointer to false",
       [] {
         // Inner stays all zero, so the answer comes from Flag alone: it is not nil and points to
         // a bool, and therefore counts as set although the bool is false.
         Outer o;
         o.Flag = Ptr<bool>::Make(false);
         return IsZero(o);
       },
       false},
      {"nested zero record", [] { return IsZero(Outer{}); }, true},
  };
  // EXPECT_EQ lets the remaining cases run after a failure, and the name tells which one failed.
  for (const Case& c : cases) EXPECT_EQ(c.is_zero(), c.want) << c.name;
}

TEST(IsEmptyTest, TestsTheHeldValue) {
  // Picks the Dynamic overload, which tests the map inside; IsZero on the same interface value
  // would return false because it is not nil.
  EXPECT_TRUE(IsEmpty(Dynamic::Of(Map<std::string, Dynamic>::Empty())));
  EXPECT_FALSE(IsEmpty(Dynamic::Of(std::string("x"))));
  // Two layers are looked through: the interface by IsEmpty, then the pointer by IsZero.
  EXPECT_TRUE(IsEmpty(Dynamic::Of(Ptr<int64_t>::Make(0))));
  // A plain map is no Dynamic, so this goes through the template overload.
  EXPECT_TRUE(IsEmpty(Map<std::string, Dynamic>()));
  // Differs from IsZero(Dynamic()), which is true in the table above.
  EXPECT_THROW(IsEmpty(Dynamic()), std::logic_error);
}

}  // namespace
}  // namespace norq::gateway::apidef
