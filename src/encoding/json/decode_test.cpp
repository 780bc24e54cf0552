#include "encoding/json/decode.h"

#include <gtest/gtest.h>

#include <string>

#include "reflect/reflect.h"

namespace decode_test {

using norq::reflect::GoInt;

struct Abc {
  GoInt A = 0;
  GoInt B = 0;
  GoInt C = 0;
  GoInt Ab = 0;
};
NORQ_RECORD(Abc, "main", (A, R"(json:"a")"), (B, R"(json:"b")"), (C, R"(json:"c")"),
            (Ab, R"(json:"ab")"));

}  // namespace decode_test

namespace norq::encoding::json {
namespace {

using decode_test::Abc;

// Keys are matched against the field after the last one found before any
// other lookup; whatever the order, each key must still land where Go puts
// it: the exact name, else the first name equal ignoring case, the last
// duplicate winning.
TEST(DecodeTest, KeysInAnyOrderFindTheirFields) {
  struct Case {
    std::string in;
    Abc want;
  };
  const Case cases[] = {
      {R"({"a":1,"b":2,"c":3,"ab":4})", {1, 2, 3, 4}},
      {R"({"ab":4,"c":3,"b":2,"a":1})", {1, 2, 3, 4}},
      {R"({"a":1,"AB":4,"B":2,"a":5})", {5, 2, 0, 4}},
      {R"({"x":0,"b":2,"\u0061":1,"c":3,"c":6})", {1, 2, 6, 0}},
  };
  for (const Case& c : cases) {
    Abc got;
    ASSERT_FALSE(Unmarshal(c.in, &got)) << c.in;
    EXPECT_EQ(got.A, c.want.A) << c.in;
    EXPECT_EQ(got.B, c.want.B) << c.in;
    EXPECT_EQ(got.C, c.want.C) << c.in;
    EXPECT_EQ(got.Ab, c.want.Ab) << c.in;
  }
}

// A syntax error anywhere leaves the destination as it was.
TEST(DecodeTest, SyntaxErrorChangesNothing) {
  Abc got{9, 9, 9, 9};
  base::Error err = Unmarshal(R"({"a":1,"b":2,"c":3,"ab":4,})", &got);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "invalid character '}' looking for beginning of object key string");
  EXPECT_EQ(got.A, 9);
  EXPECT_EQ(got.Ab, 9);
}

}  // namespace
}  // namespace norq::encoding::json
