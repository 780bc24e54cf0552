/*
 * Looks up each list name and checks the keys and the rules its entry selects.
 */
#include "gateway/internal/mcp/list_filter.h"

#include <gtest/gtest.h>

namespace norq::gateway::internal::mcp {
namespace {

TEST(ListFilterConfigsTest, EntriesPickTheirRules) {
  // Each rule list gets a different marker, so a wrong accessor shows up as a wrong letter.
  // "resourceTemplates" has no marker of its own and must yield "r", the one set on Resources.
  user::MCPAccessRights rights;
  rights.Tools.Allowed = {"t"};
  rights.Resources.Allowed = {"r"};
  rights.Prompts.Allowed = {"p"};
  struct Case {
    const char* key;
    const char* array_key;
    const char* name_field;
    const char* rule;
  } cases[] = {
      {"tools", "tools", "name", "t"},
      {"prompts", "prompts", "name", "p"},
      {"resources", "resources", "uri", "r"},
      {"resourceTemplates", "resourceTemplates", "uriTemplate", "r"},
  };
  for (const Case& c : cases) {
    auto it = ListFilterConfigs.find(c.key);
    ASSERT_NE(it, ListFilterConfigs.end()) << c.key;
    EXPECT_EQ(it->second.ArrayKey, c.array_key);
    EXPECT_EQ(it->second.NameField, c.name_field);
    EXPECT_EQ(it->second.RulesFrom(rights).Allowed[0], c.rule) << c.key;
  }
}

}  // namespace
}  // namespace norq::gateway::internal::mcp
