#include "encoding/json/decode.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/time.h"
#include "reflect/reflect.h"
#include "reflect/slice.h"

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

struct Nested {
  GoInt X = 0;
};
NORQ_RECORD(Nested, "main", (X, R"(json:"x")"));

struct Element {
  GoInt A = 0;
  GoInt B = 0;
  norq::base::Time T;
  Nested N;
};
NORQ_RECORD(Element, "main", (A, R"(json:"a")"), (B, R"(json:"b")"), (T, R"(json:"t")"),
            (N, R"(json:"n")"));

}  // namespace decode_test

namespace norq::encoding::json {
namespace {

using decode_test::Abc;
using decode_test::Element;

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

// Each element is decoded as Unmarshal decodes its text alone: an error of
// its own, a mismatch skipped within it, and a time that does not parse
// stops that element only.
TEST(UnmarshalElementsTest, EachElementIsDecodedAsOnItsOwn) {
  const std::vector<std::string> elements = {
      R"({"a":1,"b":2})",
      R"({"a":"x","b":3})",
      R"({"t":"nope","a":4})",
      "null",
      "7",
      R"({"A":6,"a":8,"n":{"x":9}})",
      R"({"b":[1,{"a":2}]})",
  };
  std::string doc = "[";
  for (const std::string& e : elements) doc += (doc.size() > 1 ? " , " : "") + e;
  doc += "]";

  struct Seen {
    Element row;
    std::string err, text, members;
  };
  std::vector<Seen> seen;
  std::string members;
  const MemberVisitor on_member = [&](std::string_view key, std::string_view value) {
    members += std::string(key) + "=" + std::string(value) + ";";
  };
  Element row;
  const ElementVisitor on_element = [&](base::Error err, std::string_view text) {
    seen.push_back({row, err ? err.Message() : "", std::string(text), members});
    row = Element();
    members.clear();
  };
  ASSERT_FALSE(UnmarshalElements(doc, reflect::TypeOf<reflect::Slice<Element>>(), &row, on_element,
                                 &on_member));
  ASSERT_EQ(seen.size(), elements.size());
  for (size_t i = 0; i < elements.size(); ++i) {
    EXPECT_EQ(seen[i].text, elements[i]);
    Element alone;
    base::Error err = Unmarshal(elements[i], &alone);
    EXPECT_EQ(seen[i].err, err ? err.Message() : "") << elements[i];
    EXPECT_EQ(seen[i].row.A, alone.A) << elements[i];
    EXPECT_EQ(seen[i].row.B, alone.B) << elements[i];
    EXPECT_EQ(seen[i].row.N.X, alone.N.X) << elements[i];
  }
  EXPECT_EQ(seen[1].err,
            "json: cannot unmarshal string into Go struct field Element.a of type int");
  EXPECT_EQ(seen[1].row.B, 3);
  EXPECT_NE(seen[2].err, "");
  EXPECT_EQ(seen[2].row.A, 0);
  EXPECT_EQ(seen[5].row.A, 8);
  // Only the outermost object's members are heard, in the order of the
  // text, duplicates included.
  EXPECT_EQ(seen[0].members, "a=1;b=2;");
  EXPECT_EQ(seen[5].members, R"(A=6;a=8;n={"x":9};)");
  EXPECT_EQ(seen[6].members, R"(b=[1,{"a":2}];)");
  EXPECT_EQ(seen[3].members, "");
}

TEST(UnmarshalElementsTest, DocumentsOtherThanAnArray) {
  struct Case {
    std::string doc;
    bool error;
  };
  const Case cases[] = {
      {"null", false},  {" [ ] ", false},       {R"({"a":1})", true},
      {R"("x")", true}, {R"([{"a":1},)", true},
  };
  for (const Case& c : cases) {
    size_t visited = 0;
    Element row;
    base::Error err = UnmarshalElements(c.doc, reflect::TypeOf<reflect::Slice<Element>>(), &row,
                                        [&](base::Error, std::string_view) { ++visited; });
    reflect::Slice<Element> whole;
    base::Error want = Unmarshal(c.doc, &whole);
    EXPECT_EQ(bool(err), c.error) << c.doc;
    EXPECT_EQ(err ? err.Message() : "", want ? want.Message() : "") << c.doc;
    EXPECT_EQ(visited, 0u) << c.doc;
  }
}

// Readers that keep the members no field took hear every member of the
// outermost object in the order of the text, duplicates and fields matched
// without regard to case included, while the fields are filled as ever.
TEST(DecodeTest, MembersOfTheOutermostObjectAreTold) {
  struct Case {
    std::string in;
    std::vector<std::pair<std::string, std::string>> told;
    Abc want;
  };
  const Case cases[] = {
      {R"({"a":1, "zz":{"b":2},"a":3,"B" : 4,"\u0063":5})",
       {{"a", "1"}, {"zz", R"({"b":2})"}, {"a", "3"}, {"B", "4"}, {"c", "5"}},
       {3, 4, 5, 0}},
      {"null", {}, {}},
      {"[1,2]", {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> told;
    Abc got;
    base::Error err = UnmarshalValueMembers(
        c.in, reflect::TypeOf<Abc>(), &got, [&](std::string_view key, std::string_view value) {
          told.emplace_back(std::string(key), std::string(value));
        });
    if (c.in == "[1,2]") {
      ASSERT_TRUE(err);
      EXPECT_EQ(err.Message(), "json: cannot unmarshal array into Go value of type main.Abc");
    } else {
      ASSERT_FALSE(err) << c.in;
    }
    EXPECT_EQ(told, c.told) << c.in;
    EXPECT_EQ(got.A, c.want.A) << c.in;
    EXPECT_EQ(got.B, c.want.B) << c.in;
    EXPECT_EQ(got.C, c.want.C) << c.in;
  }
}

}  // namespace
}  // namespace norq::encoding::json
