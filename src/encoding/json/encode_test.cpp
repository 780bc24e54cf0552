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

// Writes text as its JSON form; how it marks it depends on mark.
struct Own {
  enum Mark { kNone, kOut, kOther, kOutThenAppend };
  std::string text;
  Mark mark = kNone;
  norq::base::Error MarshalJSON(std::string* out) const {
    *out = text;
    std::string other = text;
    switch (mark) {
      case kNone:
        break;
      case kOut:
        norq::encoding::json::MarkCompact(*out);
        break;
      case kOther:
        norq::encoding::json::MarkCompact(other);
        break;
      case kOutThenAppend:
        norq::encoding::json::MarkCompact(*out);
        *out += " ";
        break;
    }
    return {};
  }
};
NORQ_RECORD(Own, "main");

struct TwoOwn {
  Own A;
  Own B;
};
NORQ_RECORD(TwoOwn, "main", (A, R"(json:"a")"), (B, R"(json:"b")"));

}  // namespace encode_test

namespace norq::encoding::json {
namespace {

using encode_test::Own;
using encode_test::Row;
using encode_test::TwoOwn;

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

// What a MarshalJSON returns is checked and compacted as Go's encoder does
// (HTML characters escaped), unless the method marked that very text as
// written compact; a mark on another string, or a text changed after its
// mark, counts for nothing.
TEST(EncodeTest, MarshalerOutputIsCompactedUnlessMarkedAsIs) {
  const std::string spaced =
      "{ \"k\" : \"a<b>&c\xe2\x80\xa8"
      "d \\\"q\\\"\" , \"n\" : [ 1 , 2 ] }";
  const std::string compacted = R"({"k":"a\u003cb\u003e\u0026c\u2028d \"q\"","n":[1,2]})";
  struct Case {
    Own::Mark mark;
    std::string want;
  };
  const Case cases[] = {
      {Own::kNone, compacted},
      {Own::kOther, compacted},
      {Own::kOutThenAppend, compacted},
      {Own::kOut, spaced},
  };
  for (const Case& c : cases) {
    TwoOwn v{Own{spaced, c.mark}, Own{R"({"x":"<"})", Own::kNone}};
    std::string out;
    ASSERT_FALSE(Marshal(v, &out)) << c.mark;
    EXPECT_EQ(out, R"({"a":)" + c.want + R"(,"b":{"x":"\u003c"}})") << c.mark;
  }

  Own bad{"{\"k\":", Own::kNone};
  std::string out;
  base::Error err = Marshal(bad, &out);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(),
            "json: error calling MarshalJSON for type main.Own: unexpected end of JSON input");
}

}  // namespace
}  // namespace norq::encoding::json
