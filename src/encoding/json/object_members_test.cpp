/*
 * Reads each text to its end through ObjectMembers and compares the pairs with an expected list,
 * which pins their order and the exact bytes of each value.
 */
#include "encoding/json/object_members.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace norq::encoding::json {
namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

// Copies each pair, because a key may view a buffer that the next call overwrites.
Members All(std::string_view text) {
  Members out;
  ObjectMembers m(text);
  std::string_view key;
  std::string_view value;
  while (m.Next(&key, &value)) out.emplace_back(key, value);
  return out;
}

TEST(ObjectMembersTest, EachMemberInTextOrder) {
  struct Case {
    std::string text;
    Members members;
  };
  // Brackets and escaped quotes inside strings must not end a value, and spacing inside a
  // container is kept. Texts that hold no object give an empty list.
  const std::vector<Case> cases = {
      {"{}", {}},
      {" { } ", {}},
      {"null", {}},
      {"[1,2]", {}},
      {R"("{\"a\":1}")", {}},
      {R"({"a":1})", {{"a", "1"}}},
      {" {\n \"a\" : -1.5e3 ,\t\"b\":true } ", {{"a", "-1.5e3"}, {"b", "true"}}},
      {R"({"o":{"x":[1,{"y":"}"}]},"n":null})", {{"o", R"({"x":[1,{"y":"}"}]})"}, {"n", "null"}}},
      {R"({"s":"a\"b\\","t":"{[,:"})", {{"s", R"("a\"b\\")"}, {"t", R"("{[,:")"}}},
      {R"({"a":[ 1 , 2 ],"b":{ }})", {{"a", "[ 1 , 2 ]"}, {"b", "{ }"}}},
      {R"({"a":1,"a":2})", {{"a", "1"}, {"a", "2"}}},
      {R"({"\u0041\n":1,"é":2})", {{"A\n", "1"}, {"é", "2"}}},
      {"{\"\xff\":0}", {{"\xef\xbf\xbd", "0"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(All(c.text), c.members) << c.text;
}

}  // namespace
}  // namespace norq::encoding::json
