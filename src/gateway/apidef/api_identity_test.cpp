/*
 * Checks the derived queries of APIDefinition and the UUID helpers through small tables and
 * step-by-step changes to a definition. The expected values double as a record of the edge cases:
 * root and template listen paths, null definitions, blank scope halves. No files or network are
 * involved.
 */
#include <gtest/gtest.h>

#include <string>

#include "gateway/apidef/api_definition.h"
#include "gateway/apidef/uuid.h"

namespace norq::gateway::apidef {
namespace {

// Each row gives a stored path and its normal form. For "/../x/./y/" the ".." has nothing to
// remove, "." is skipped and the trailing slash is kept, giving "/x/y/".
TEST(ValidListenPathTest, NormalisesLexically) {
  struct Case {
    std::string in, want;
  };
  for (const Case& c : {
           Case{"api", "/api"},
           Case{"/api//orders/", "/api/orders/"},
           Case{"/a/../b", "/b"},
           Case{"/", "/"},
           Case{"//", "/"},
           Case{"/../x/./y/", "/x/y/"},
           Case{"a/..", "/"},
           Case{"vault://listen", "vault://listen"},
           Case{"env://LP", "env://LP"},
           Case{"", ""},
       }) {
    // A fresh definition for each row, so no state carries over from the one before.
    APIDefinition def;
    def.Proxy.ListenPath = c.in;
    EXPECT_EQ(def.ValidListenPath(), c.want) << c.in;
  }
}

TEST(MCPTest, MarkingAndPairing) {
  APIDefinition def;
  EXPECT_FALSE(def.IsMCP());
  def.MarkAsMCP();
  EXPECT_EQ(def.JsonRpcVersion, "2.0");
  EXPECT_EQ(def.ApplicationProtocol, "mcp");
  EXPECT_TRUE(def.IsMCP());
  EXPECT_TRUE(def.IsMCPManaged());
  // The comparison with the application protocol is case-sensitive, so "MCP" is not recognised.
  def.SetProtocol("1.0", "MCP");
  EXPECT_FALSE(def.IsMCP());

  struct Case {
    std::string target;
    bool paired;
  };
  // The host decides which path rule applies. "orders__mcp-server" counts as an API id, so "/mcp"
  // after it is rejected, while "any-host" does not and needs a loop path. A bare "__mcp-server"
  // has nothing before the suffix and is treated like any other host. The last row fails on its
  // scheme.
  for (const Case& c : {
           Case{"vorl://orders__mcp-server", true},
           Case{"vorl://orders__mcp-server/", true},
           Case{"vorl://orders__mcp-server/mcp", false},
           Case{"vorl://any-host/mcp/", true},
           Case{"vorl://any-host/other", false},
           Case{"vorl://__mcp-server/mcp", true},
           Case{"vorl://__mcp-server", false},
           Case{"http://any-host/mcp", false},
       }) {
    APIDefinition proxy;
    proxy.Proxy.TargetURL = c.target;
    EXPECT_EQ(proxy.IsPairedMCPAdapterProxy(), c.paired) << c.target;
    EXPECT_EQ(IsMCPManaged(&proxy), c.paired) << c.target;
  }
  EXPECT_FALSE(IsPairedMCPAdapterProxy(nullptr));
  EXPECT_FALSE(IsMCPManaged(nullptr));
}

// The steps build on one another in a single definition, so moving one changes what the later
// checks mean.
TEST(VersionFamilyTest, ChildAndBaseQueries) {
  APIDefinition def;
  def.APIID = "a";
  EXPECT_FALSE(def.IsChildAPI());
  EXPECT_FALSE(def.IsBaseAPI());  // no versions, even with BaseID empty
  def.VersionDefinition.BaseID = "a";
  EXPECT_FALSE(def.IsChildAPI());
  def.VersionDefinition.Versions["v2"] = "b";
  EXPECT_TRUE(def.IsBaseAPI());
  // Having versions is not enough here: Enabled is still false and Name still empty.
  EXPECT_FALSE(def.IsBaseAPIWithVersioning());
  def.VersionDefinition.Enabled = true;
  def.VersionDefinition.Name = "v1";
  EXPECT_TRUE(def.IsBaseAPIWithVersioning());
  // Pointing BaseID at another id turns the definition from base to child, although its versions
  // and name are unchanged.
  def.VersionDefinition.BaseID = "other";
  EXPECT_TRUE(def.IsChildAPI());
  EXPECT_FALSE(def.IsBaseAPI());
  EXPECT_FALSE(def.IsBaseAPIWithVersioning());
}

TEST(ScopeTest, OlderFieldsServeWhileScopesAreEmpty) {
  APIDefinition def;
  def.UseOpenID = true;
  def.JWTScopeClaimName = "scope";
  def.JWTScopeToPolicyMapping = {{"read", "pol1"}};
  EXPECT_EQ(def.GetScopeClaimName(), "scope");
  EXPECT_EQ(def.GetScopeToPolicyMapping(), def.JWTScopeToPolicyMapping);

  // Filling just the JWT half makes Scopes non-empty, so the older fields stop serving while
  // UseOpenID still selects the blank OIDC half.
  def.Scopes.JWT.ScopeClaimName = "jwt-scope";
  EXPECT_EQ(def.GetScopeClaimName(), "");  // the OIDC claim, unset
  EXPECT_TRUE(def.GetScopeToPolicyMapping().IsNil());
  def.UseOpenID = false;
  EXPECT_EQ(def.GetScopeClaimName(), "jwt-scope");

  APIDefinition mapped;
  // A map that is present but has no entries, as opposed to a nil one.
  mapped.Scopes.OIDC.ScopeToPolicy = reflect::Map<std::string, std::string>::Empty();
  mapped.JWTScopeClaimName = "old";
  EXPECT_EQ(mapped.GetScopeClaimName(), "old");  // an empty mapping is still empty
}

TEST(DomainTest, DisabledDomainIsEmpty) {
  APIDefinition def;
  def.Domain = "api.example.com";
  EXPECT_EQ(def.GetAPIDomain(), "api.example.com");
  def.DomainDisabled = true;
  EXPECT_EQ(def.GetAPIDomain(), "");
}

TEST(UUIDTest, NewHexIsAVersion4UUIDWithoutDashes) {
  // The digits vary from call to call, so several ids are drawn to make a wrong fixed digit
  // unlikely to pass by chance.
  for (int i = 0; i < 20; ++i) {
    std::string id = NewHex();
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    // Without dashes the version digit is at index 12. Index 16 holds the variant, whose top two
    // bits are 10, which leaves 8, 9, a or b.
    EXPECT_EQ(id[12], '4') << id;
    EXPECT_NE(std::string("89ab").find(id[16]), std::string::npos) << id;
  }
  std::string canonical = New();
  // 32 digits and 4 dashes. The dashes at 8 and 13 move the version digit from index 12 to 14.
  ASSERT_EQ(canonical.size(), 36u);
  EXPECT_EQ(canonical[8], '-');
  EXPECT_EQ(canonical[14], '4');
  APIDefinition def;
  def.GenerateAPIID();
  EXPECT_EQ(def.APIID.size(), 32u);
  EXPECT_NE(NewHex(), NewHex());
}

}  // namespace
}  // namespace norq::gateway::apidef
