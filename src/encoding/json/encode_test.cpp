#include "encoding/json/encode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "encoding/json/string_codec.h"
#include "reflect/reflect.h"

namespace encode_test {

using norq::reflect::GoInt;

struct Row {
  GoInt A = 0;
  std::string S;
  double F = 0;
  bool B = false;
};
NORQ_RECORD(Row, "main", (A, R"(json:"a")"), (S, R"(json:"s")"), (F, R"(json:"f")"),
            (B, R"(json:"b")"));

}  // namespace encode_test

namespace norq::encoding::json {
namespace {

using encode_test::Row;

std::string Quoted(std::string_view s) {
  std::string out;
  AppendQuoted(out, s, true);
  return out;
}

// The output is written ahead of its length and cut back at the end, so
// what was in the string before must survive, and a failure must leave
// exactly that behind, however much had been written.
TEST(EncodeTest, AppendsAfterExistingTextAndRestoresItOnError) {
  reflect::Slice<Row> rows(std::vector<Row>(300, Row{7, "seven <7>", 0.5, true}));
  std::string want_rows = "[";
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) want_rows += ",";
    want_rows += R"({"a":7,"s":"seven \u003c7\u003e","f":0.5,"b":true})";
  }
  want_rows += "]";

  std::string out = "prefix:";
  ASSERT_FALSE(AppendValue(&out, reflect::TypeOf<reflect::Slice<Row>>(), &rows));
  EXPECT_EQ(out, "prefix:" + want_rows);

  rows[299].F = std::nan("");
  out = "prefix:";
  base::Error err = AppendValue(&out, reflect::TypeOf<reflect::Slice<Row>>(), &rows);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "json: unsupported value: NaN");
  EXPECT_EQ(out, "prefix:");
}

// Strings too long to be quoted in place go through the string itself in
// the middle of the output.
TEST(EncodeTest, LongStringsBetweenFields) {
  std::string s = std::string(4095, 'x') + "\xe2\x82\xac<&>" + std::string(6000, 'y') + "\n";
  Row r{1, s, 2, true};
  std::string out;
  ASSERT_FALSE(Marshal(r, &out));
  EXPECT_EQ(out, R"({"a":1,"s":)" + Quoted(s) + R"(,"f":2,"b":true})");
}

}  // namespace
}  // namespace norq::encoding::json
