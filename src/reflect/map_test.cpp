#include "reflect/map.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace norq::reflect {
namespace {

using Names = Map<std::string, int>;

// A map's entries live apart from it; copies must still be values of their
// own, and a map without entries must read like an empty one.
TEST(MapTest, CopiesAreIndependentValues) {
  Names a{{"one", 1}};
  Names b = a;
  b["two"] = 2;
  a["one"] = 10;
  EXPECT_EQ(a.size(), 1u);
  EXPECT_EQ(b.size(), 2u);
  EXPECT_EQ(b.find("one")->second, 1);

  Names c;
  c = b;
  b.SetNil();
  EXPECT_TRUE(b.IsNil());
  EXPECT_EQ(c.size(), 2u);
  const Names& same = c;
  c = same;
  EXPECT_EQ(c.size(), 2u);
}

TEST(MapTest, NilAndEmptyStayApartThroughCopiesAndMoves) {
  const Names nil;
  const Names empty = Names::Empty();
  EXPECT_TRUE(nil.IsNil());
  EXPECT_FALSE(empty.IsNil());
  EXPECT_FALSE(nil == empty);
  EXPECT_TRUE(Names(nil).IsNil());
  EXPECT_FALSE(Names(empty).IsNil());

  Names filled{{"k", 1}};
  filled.erase("k");
  EXPECT_TRUE(filled == empty);
  filled.clear();
  EXPECT_TRUE(filled == empty);

  Names source{{"k", 1}};
  Names moved = std::move(source);
  EXPECT_EQ(moved.size(), 1u);
  EXPECT_FALSE(moved.IsNil());
}

TEST(MapTest, AMapWithoutEntriesReads) {
  Names m;
  const Names& view = m;
  EXPECT_TRUE(m.empty());
  EXPECT_EQ(m.size(), 0u);
  EXPECT_EQ(m.find("x"), m.end());
  EXPECT_EQ(view.find("x"), view.end());
  EXPECT_EQ(m.begin(), m.end());
  EXPECT_EQ(view.begin(), view.end());
  EXPECT_FALSE(view.contains("x"));
  EXPECT_EQ(m.erase("x"), 0u);
  EXPECT_TRUE(view.Items().empty());
  EXPECT_TRUE(m.IsNil());

  m.MakeEmpty();
  EXPECT_FALSE(m.IsNil());
  EXPECT_TRUE(m.empty());
}

// Code holds references to entries while it adds more, as with std::map.
TEST(MapTest, EntriesStayInPlaceWhileOthersAreAdded) {
  Names m;
  int& first = m["a"];
  first = 1;
  for (int i = 0; i < 100; ++i) m["k" + std::to_string(i)] = i;
  first = 7;
  EXPECT_EQ(m.find("a")->second, 7);

  Names moved = std::move(m);
  first = 8;
  EXPECT_EQ(moved.find("a")->second, 8);
}

}  // namespace
}  // namespace norq::reflect
