/*
 * Exercises the overlay that copies prefixed environment variables into a settings record: parsing
 * by field kind, blank lists, upper-casing of names, and what remains after a bad value. The tests
 * set real process variables through the fixture, which unsets them at the end, and call the
 * overlay directly, so no writer or resolver takes part.
 */
#include "analytics/ulvos/ulvo_env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analytics/ulvos/testing_env.h"
#include "reflect/map.h"
#include "reflect/slice.h"

namespace norq::analytics::ulvos {
namespace {

using testing::EnvTest;
using ::testing::HasSubstr;

struct Inner {
  std::string Host;
};
NORQ_RECORD(Inner, "ulvos_test", (Host, ""));

struct EnvSettings {
  std::string Name;
  reflect::GoInt Count = 0;
  bool Flag = false;
  reflect::Slice<std::string> Items;
  reflect::Map<std::string, reflect::GoInt> Limits;
  std::string Skipped;
  Inner Nested;
  reflect::Ptr<Inner> Optional;
  std::string Later;
};
// The order matters to the bad-value test: Name comes before the fields that fail and Later after
// them.
NORQ_RECORD(EnvSettings, "ulvos_test", (Name, ""), (Count, ""), (Flag, ""), (Items, ""),
            (Limits, ""), (Skipped, R"(ignored:"true")"), (Nested, ""), (Optional, ""),
            (Later, ""));

TEST_F(EnvTest, OverlayParsesEachKindAndNamesNestedFields) {
  Set("P_NAME", "svc");
  // The base prefix is honoured: 0x10 is read as 16.
  Set("P_COUNT", "0x10");
  Set("P_FLAG", "T");
  Set("P_ITEMS", "a,b");
  Set("P_LIMITS", "x:1,y:2");
  Set("P_SKIPPED", "no");
  Set("P_NESTED_HOST", "h1");
  EnvSettings s;
  // A value already in the record gives way to the variable.
  s.Name = "decoded";
  ASSERT_FALSE(OverlayEnvironment("P", &s));
  EXPECT_EQ(s.Name, "svc");
  EXPECT_EQ(s.Count, 16);
  EXPECT_TRUE(s.Flag);
  EXPECT_EQ(std::vector<std::string>(s.Items.begin(), s.Items.end()),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(s.Limits.size(), 2u);
  EXPECT_EQ(s.Skipped, "");
  EXPECT_EQ(s.Nested.Host, "h1");
  // A record pointer gets a record even when nothing sets it.
  EXPECT_NE(s.Optional.get(), nullptr);
}

// Go's strings.TrimSpace decides what is blank, so Unicode white space
// counts as well.
TEST_F(EnvTest, BlankListValueGivesAnEmptyList) {
  for (const char* blank : {"", " \t", "\u00a0"}) {
    Set("P_ITEMS", blank);
    EnvSettings s;
    // The list starts filled, which shows that a blank variable clears it rather than being
    // treated as unset; the result is empty but not nil.
    s.Items = reflect::Slice<std::string>{"decoded"};
    ASSERT_FALSE(OverlayEnvironment("P", &s)) << blank;
    EXPECT_TRUE(s.Items.empty()) << blank;
    EXPECT_FALSE(s.Items.IsNil()) << blank;
  }
}

// Names are upper-cased as Go's strings.ToUpper does, beyond ASCII too.
TEST_F(EnvTest, PrefixIsUpperCasedWithUnicodeRules) {
  // The variable carries the upper-case form of the accented prefix passed below in lower case.
  Set("\u00c9T\u00c9_NAME", "summer");
  EnvSettings s;
  ASSERT_FALSE(OverlayEnvironment("\u00e9t\u00e9", &s));
  EXPECT_EQ(s.Name, "summer");
}

TEST_F(EnvTest, BadValuesStopTheWalkAndKeepEarlierFields) {
  struct Case {
    const char* var;
    const char* value;
    const char* want;
  } cases[] = {
      {"P_COUNT", "abc", "assigning P_COUNT to Count: converting 'abc' to type int"},
      {"P_FLAG", "yes", "converting 'yes' to type bool"},
      {"P_LIMITS", "x=1", "invalid map item: \"x=1\""},
  };
  // The failing variable is unset at the end of each round, otherwise P_COUNT would still stop the
  // walk before P_FLAG or P_LIMITS is reached.
  for (const auto& c : cases) {
    Set("P_NAME", "new");
    Set(c.var, c.value);
    Set("P_LATER", "late");
    EnvSettings s;
    base::Error err = OverlayEnvironment("P", &s);
    ASSERT_TRUE(err) << c.var;
    EXPECT_THAT(err.Message(), HasSubstr(c.want));
    EXPECT_EQ(s.Name, "new");
    EXPECT_EQ(s.Later, "") << "fields after the bad one stay untouched";
    ::unsetenv(c.var);
  }
}

}  // namespace
}  // namespace norq::analytics::ulvos
