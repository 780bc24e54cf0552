/*
 * Checks target parsing with a table of inputs and expected parts, and the two text predicates
 * with direct assertions at their edges.
 */
#include "gateway/internal/mcpadapter/target.h"

#include <gtest/gtest.h>

#include <string>

namespace norq::gateway::internal::mcpadapter {
namespace {

TEST(ParseTargetTest, SplitsHostAndPath) {
  struct Case {
    std::string in, host, path;
    bool ok;
  };
  for (const Case& c : {
           // The "id:" prefix does not become part of the host, and the query is cut at '?'. The
           // next input is wrapped in U+00A0 and U+2003, so trimming must cover Unicode spaces as
           // well as ASCII ones.
           Case{"  vorl://id:orders__mcp-server/mcp?x=1 \n", "orders__mcp-server", "/mcp", true},
           Case{"\u00a0vorl://host/mcp\u2003", "host", "/mcp", true},
           Case{"vorl://host?x", "host", "", true},
           Case{"vorl://host#frag/x", "host", "", true},
           Case{"vorl://host/a/b#f", "host", "/a/b", true},
           Case{"vorl://host/", "host", "/", true},
           Case{"vorl://id:", "", "", false},
           Case{"vorl:///path", "", "", false},
           Case{"vorl://", "", "", false},
           Case{"http://host/mcp", "", "", false},
           Case{"VORL://host", "", "", false},
       }) {
    Target t = ParseTarget(c.in);
    EXPECT_EQ(t.ok, c.ok) << c.in;
    EXPECT_EQ(t.host, c.host) << c.in;
    EXPECT_EQ(t.path, c.path) << c.in;
  }
}

TEST(TargetTest, APIIdentitiesAndLoopPaths) {
  EXPECT_TRUE(IsAPIID("orders__mcp-server"));
  // The suffix alone has nothing in front of it, so the size test rejects it.
  EXPECT_FALSE(IsAPIID("__mcp-server"));
  EXPECT_FALSE(IsAPIID("orders"));
  EXPECT_TRUE(IsLoopPath("/mcp"));
  EXPECT_TRUE(IsLoopPath("/mcp/"));
  EXPECT_FALSE(IsLoopPath("/mcp//"));
  EXPECT_FALSE(IsLoopPath(""));
}

}  // namespace
}  // namespace norq::gateway::internal::mcpadapter
