/*
 * Checks that ProcessResults orders keys, blanks missing values and leaves empty lists rather than
 * nil ones.
 */
#include "models/keys_values_pair.h"

#include <gtest/gtest.h>

namespace norq::models {
namespace {

TEST(KeysValuesPair, ProcessResultsSortsKeysAndBlanksMissingValues) {
  KeysValuesPair pair;
  pair.ProcessResults(std::map<std::string, std::optional<std::string>>{
      {"b", "2"}, {"a", std::nullopt}, {"c", "<nil>"}, {"d", ""}});
  EXPECT_EQ(pair.GetKeys(), (reflect::Slice<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(pair.GetValues(), (reflect::Slice<std::string>{"", "2", "", ""}));
}

TEST(KeysValuesPair, EmptyMapGivesEmptyNotNilLists) {
  KeysValuesPair pair;
  // The map type is spelled out because bare braces would fit both overloads and make the call
  // ambiguous.
  pair.ProcessResults(std::map<std::string, std::string>{});
  EXPECT_FALSE(pair.Keys.IsNil());
  EXPECT_FALSE(pair.Values.IsNil());
  EXPECT_TRUE(pair.Keys.empty());
}

}  // namespace
}  // namespace norq::models
