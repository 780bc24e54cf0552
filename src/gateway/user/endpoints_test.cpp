/*
 * Checks both conversions between the endpoint list and its map, the sort methods and the
 * case-blind method lookup. Rates serve as markers: each limit gets its own number, so a check on
 * Rate shows which entry a limit came from. Nil and empty containers are tested apart, since the
 * conversions return nil for both.
 */
#include "gateway/user/endpoints.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norq::gateway::user {
namespace {

using apidef::RateLimitSmoothing;
using reflect::Ptr;

RateLimit Rate(double r) {
  RateLimit l;
  l.Rate = r;
  l.Per = 1;
  return l;
}

std::vector<std::string> Names(const EndpointMethods& ms) {
  std::vector<std::string> out;
  for (const auto& m : ms) out.push_back(m.Name);
  return out;
}

TEST(EndpointsTest, MapKeysMethodAndPathAndSharesSmoothing) {
  Endpoints none;
  EXPECT_TRUE(none.Map().IsNil());
  Endpoints empty;
  empty.MakeEmpty();
  EXPECT_TRUE(empty.Map().IsNil());

  RateLimit smoothed = Rate(1);
  smoothed.Smoothing = Ptr<RateLimitSmoothing>::Make();
  // Both endpoints have the path "/a", so their GET limits meet at one key: three methods give two
  // entries, and GET ends with rate 3 instead of 1.
  Endpoints e = {Endpoint{"/a", {EndpointMethod{"GET", smoothed}, EndpointMethod{"POST", Rate(2)}}},
                 Endpoint{"/a", {EndpointMethod{"GET", Rate(3)}}}};
  EndpointsMap m = e.Map();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m["GET:/a"].Rate, 3);  // the later method wins
  EXPECT_EQ(m["POST:/a"].Rate, 2);

  EndpointsMap one = Endpoints{Endpoint{"/s", {EndpointMethod{"GET", smoothed}}}}.Map();
  EXPECT_EQ(one["GET:/s"].Smoothing, smoothed.Smoothing);
}

TEST(EndpointsTest, FromMapGroupsSortsAndDropsBadKeys) {
  EXPECT_TRUE(EndpointsMap{}.Endpoints().IsNil());
  EndpointsMap empty;
  empty.MakeEmpty();
  EXPECT_TRUE(empty.Endpoints().IsNil());
  // The map is not empty, but its one key is dropped, so the result must still be nil.
  EXPECT_TRUE((EndpointsMap{{"nocolon", Rate(1)}}.Endpoints().IsNil()));

  // Of five keys, "GET:/b:c" is dropped and the two for "/a" merge, which leaves three endpoints.
  EndpointsMap m = {{"post:/a", Rate(1)},
                    {"GET:/a", Rate(2)},
                    {"GET:/b:c", Rate(3)},
                    {"DELETE:/0", Rate(4)},
                    {":/empty", Rate(5)}};
  Endpoints e = m.Endpoints();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].Path, "/0");
  EXPECT_EQ(e[1].Path, "/a");
  EXPECT_EQ(Names(e[1].Methods), (std::vector<std::string>{"GET", "post"}));
  // Rate 1 belongs to "post", so the limit moved along with its name in the sort.
  EXPECT_EQ(e[1].Methods[1].Limit.Rate, 1);
  EXPECT_EQ(e[2].Path, "/empty");
  EXPECT_EQ(Names(e[2].Methods), (std::vector<std::string>{""}));
}

TEST(EndpointsTest, SortContracts) {
  Endpoints e = {Endpoint{"/b", {}}, Endpoint{"/B", {}}};
  EXPECT_EQ(e.Len(), 2u);
  EXPECT_TRUE(e.Less(1, 0));  // byte order: upper case first
  e.Swap(0, 1);
  EXPECT_EQ(e[0].Path, "/B");

  // Z is byte 0x5A, while a non-ASCII letter starts with a UTF-8 byte of 0x80 or more, and strings
  // compare bytes as unsigned.
  EndpointMethods ms = {EndpointMethod{"post", {}}, EndpointMethod{"GET", {}},
                        EndpointMethod{"ärger", {}}, EndpointMethod{"Z", {}}};
  EXPECT_TRUE(ms.Less(1, 0));  // GET < POST
  EXPECT_FALSE(ms.Less(0, 1));
  EXPECT_TRUE(ms.Less(3, 2));  // Z < ÄRGER: upper-cased non-ASCII sorts after ASCII
  EXPECT_FALSE(ms.Less(2, 3));
}

TEST(EndpointMethodsTest, ContainsIgnoresCase) {
  // The escaped bytes form one character that folds to "k". The literal is split after them
  // because the E of "ELVIN" would otherwise be read as another hex digit of the escape.
  EndpointMethods ms = {EndpointMethod{"get", {}}, EndpointMethod{"Straße", {}},
                        EndpointMethod{"\xE2\x84\xAA"
                                       "ELVIN",
                                       {}},
                        EndpointMethod{"\u2c2f", {}}};
  struct Case {
    const char* method;
    bool want;
  } cases[] = {
      {"GET", true},
      {"get", true},
      {"Get", true},
      {"POST", false},
      {"gets", false},
      {"STRASSE", false},
      {"straße", true},
      {"kelvin", true},
      {"", false},
      // A case pair that Unicode added after Go 1.19's tables: no match.
      {"\u2c5f", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ms.Contains(c.method), c.want) << c.method;
  EXPECT_FALSE(EndpointMethods{}.Contains("GET"));
}

}  // namespace
}  // namespace norq::gateway::user
