/*
 * Checks that Validate accepts the three kinds as spelled and rejects a different case, an empty
 * type and one with characters that need escaping, comparing the whole message.
 */
#include "gateway/user/method_limits.h"

#include <gtest/gtest.h>

namespace norq::gateway::user {
namespace {

TEST(MCPPrimitiveLimitTest, ValidateAcceptsExactKindsOnly) {
  for (const char* ok : {"tool", "resource", "prompt"}) {
    MCPPrimitiveLimit l;
    l.Type = ok;
    // An Error tests true when it holds a failure.
    EXPECT_FALSE(l.Validate()) << ok;
  }
  struct Case {
    const char* type;
    const char* message;
  } cases[] = {
      {"Tool", R"(invalid MCP primitive type "Tool": must be one of tool, resource, prompt)"},
      {"", R"(invalid MCP primitive type "": must be one of tool, resource, prompt)"},
      {"to\"ol\n",
       R"(invalid MCP primitive type "to\"ol\n": must be one of tool, resource, prompt)"},
  };
  for (const Case& c : cases) {
    MCPPrimitiveLimit l;
    l.Type = c.type;
    // Must not appear in the message, which quotes only the type.
    l.Name = "ignored";
    base::Error err = l.Validate();
    ASSERT_TRUE(err) << c.type;
    EXPECT_EQ(err.Message(), c.message);
  }
}

}  // namespace
}  // namespace norq::gateway::user
