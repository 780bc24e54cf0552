/*
 * Checks which URLs are generated for an API and how the list operations merge them with entries
 * already in a document. The first tests call GenerateVorlServers on an empty document and vary
 * hosts or versioning. The list tests then run the operations on one document in sequence, so
 * there each step relies on the list left by the one before. The last ones cover null entries and
 * a full regeneration, including its failure.
 */
#include "gateway/apidef/oas/servers_regeneration.h"

#include <gtest/gtest.h>

#include <vector>

#include "gateway/apidef/oas/oas.h"
#include "gateway/apidef/testing_golden.h"

namespace norq::gateway::apidef::oas {
namespace {

using apidef::testing::JSON;

// Dereferences the entries unchecked, so it must not be given a list with nulls; the null test has
// its own helper.
std::vector<std::string> URLs(const openapi3::Servers& servers) {
  std::vector<std::string> out;
  for (const auto& s : servers) out.push_back(s->URL);
  return out;
}

ServerRegenerationConfig Config() {
  ServerRegenerationConfig c;
  c.Protocol = "https://";
  // The trailing slash is deliberate input: the builder has to remove it before adding the path.
  c.DefaultHost = "gw.example/";
  return c;
}

TEST(GenerateVorlServers, HostsOfAnAPI) {
  struct Case {
    const char* name;
    std::function<void(apidef::APIDefinition&, ServerRegenerationConfig&)> set;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"default host and the path alone", [](auto&, auto&) {}, {"https://gw.example/api", "/api"}},
      {"host with its own scheme",
       [](auto&, ServerRegenerationConfig& c) { c.DefaultHost = "http://own.example/"; },
       {"http://own.example/api", "/api"}},
      {"custom domain only",
       [](apidef::APIDefinition& a, auto&) { a.Domain = "d.example"; },
       {"https://d.example/api"}},
      {"hybrid without tags",
       [](auto&, ServerRegenerationConfig& c) { c.HybridEnabled = true; },
       {"/api"}},
      {"edge endpoints sharing a tag",
       [](apidef::APIDefinition& a, ServerRegenerationConfig& c) {
         a.Tags = {"eu"};
         c.EdgeEndpoints = {{"eu.example", {"eu"}}, {"us.example", {"us"}}};
       },
       {"https://eu.example/api", "/api"}},
      {"tags without a matching edge",
       [](apidef::APIDefinition& a, auto&) { a.Tags = {"x"}; },
       {"/api"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    apidef::APIDefinition api;
    api.APIID = "a";
    // No leading slash and two trailing ones, so the expected "/api" also covers the path
    // clean-up.
    api.Proxy.ListenPath = "api//";
    ServerRegenerationConfig config = Config();
    c.set(api, config);
    EXPECT_EQ(URLs(OAS().GenerateVorlServers(api, nullptr, "", config)), c.want);
  }
}

TEST(GenerateVorlServers, VersionedChildByLocation) {
  apidef::APIDefinition base;
  base.APIID = "base";
  base.Proxy.ListenPath = "/base";
  base.VersionDefinition.Enabled = true;
  base.VersionDefinition.Key = "k";
  // The child is found by its id here, which lets the cases below pass an empty version name and
  // still get "v".
  base.VersionDefinition.Versions = {{"v", "child"}};
  apidef::APIDefinition child;
  child.APIID = "child";
  child.Proxy.ListenPath = "/child";
  child.VersionDefinition.BaseID = "base";
  ServerRegenerationConfig config = Config();
  // Hybrid mode without tags leaves just the empty host, so the expected URLs are bare paths.
  config.HybridEnabled = true;
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"url-param", {"/base?k=v", "/child"}},
      {"header", {"/base", "/child"}},
      {"url", {"/base/v", "/child"}},
  };
  for (const auto& [location, want] : cases) {
    SCOPED_TRACE(location);
    base.VersionDefinition.Location = location;
    EXPECT_EQ(URLs(OAS().GenerateVorlServers(child, &base, "", config)), want);
  }
  base.VersionDefinition.Location = "url";
  base.VersionDefinition.Default = "v";
  base.VersionDefinition.FallbackToDefault = true;
  // An internal child loses its own "/child" URL, while "v" as the default version adds the plain
  // "/base" after "/base/v".
  child.Internal = true;
  EXPECT_EQ(URLs(OAS().GenerateVorlServers(child, &base, "v", config)),
            (std::vector<std::string>{"/base/v", "/base"}));
}

TEST(ServerList, AddRemoveUpdateReplace) {
  OAS doc;
  // An error converts to true, so ASSERT_FALSE means the call succeeded.
  ASSERT_FALSE(doc.AddServers({"https://u.example"}));
  ASSERT_FALSE(doc.AddServers({"/api/{id:[0-9]+}", "https://u.example"}));
  EXPECT_EQ(URLs(doc.Servers), (std::vector<std::string>{"/api/{id}", "https://u.example"}));
  EXPECT_EQ(JSON(doc.Servers[0]->Variables), R"({"id":{"default":"pathParam1"}})");
  // "/ok" parses, but the stray brace in the second URL fails the call, so neither is added and
  // the size stays 2.
  EXPECT_TRUE(doc.AddServers({"/ok", "/a/}"}));
  EXPECT_EQ(doc.Servers.size(), 2u);
  ASSERT_FALSE(doc.RemoveServer("/api/{id:.*}"));
  EXPECT_EQ(URLs(doc.Servers), std::vector<std::string>{"https://u.example"});
  EXPECT_TRUE(doc.RemoveServer("/{"));

  doc.UpdateServers("https://new.example", "https://u.example");
  EXPECT_EQ(URLs(doc.Servers), std::vector<std::string>{"https://new.example"});
  // A URL with braces takes the gateway's entry out instead of rewriting it, which leaves this
  // one-entry list empty.
  doc.UpdateServers("/p/{id}", "https://new.example");
  EXPECT_TRUE(doc.Servers.empty());
  // On an empty list the old URL plays no part, and the entry is added even though it has braces.
  doc.UpdateServers("/p/{id}", "x");
  EXPECT_EQ(URLs(doc.Servers), std::vector<std::string>{"/p/{id}"});

  doc.ReplaceServers({"/n1", "/n2"}, {"/p/{id}"});
  EXPECT_EQ(URLs(doc.Servers), (std::vector<std::string>{"/n1", "/n2"}));
}

// A stored "servers" list may hold null entries: they match no URL and
// are carried along wherever the other entries are kept.
TEST(ServerList, NullEntriesOfAStoredList) {
  auto stored = [] {
    OAS doc;
    EXPECT_FALSE(doc.UnmarshalJSON(
        R"({"openapi":"3.0.3","info":{"title":"t","version":"1"},"paths":{},)"
        R"("servers":[null,{"url":"/old"},null,{"url":"https://user.example"}]})"));
    EXPECT_EQ(doc.Servers.size(), 4u);
    return doc;
  };
  auto urls = [](const openapi3::Servers& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s ? s->URL : "null");
    return out;
  };
  OAS doc = stored();
  ASSERT_FALSE(doc.RemoveServer("/old"));
  EXPECT_EQ(urls(doc.Servers), (std::vector<std::string>{"null", "null", "https://user.example"}));
  doc = stored();
  ASSERT_FALSE(doc.AddServers({"/new"}));
  // New entries go to the front; the old ones follow in their order, with both nulls.
  EXPECT_EQ(urls(doc.Servers),
            (std::vector<std::string>{"/new", "null", "/old", "null", "https://user.example"}));
  doc = stored();
  // "/old" is second and the first entry is null, so nothing counts as the gateway's and the list
  // stays the same.
  doc.UpdateServers("/new", "/old");
  EXPECT_EQ(urls(doc.Servers),
            (std::vector<std::string>{"null", "/old", "null", "https://user.example"}));
  doc = stored();
  doc.ReplaceServers({"/n"}, {"/old"});
  EXPECT_EQ(urls(doc.Servers),
            (std::vector<std::string>{"/n", "null", "null", "https://user.example"}));

  apidef::APIDefinition old_api;
  old_api.APIID = "a";
  old_api.Proxy.ListenPath = "/old";
  apidef::APIDefinition api = old_api;
  api.Proxy.ListenPath = "/new";
  doc = stored();
  ASSERT_FALSE(doc.RegenerateServers(api, &old_api, nullptr, nullptr, "", Config()));
  EXPECT_EQ(urls(doc.Servers), (std::vector<std::string>{"https://gw.example/new", "/new", "null",
                                                         "null", "https://user.example"}));
}

TEST(RegenerateServers, ReplacesGeneratedAndKeepsUsers) {
  apidef::APIDefinition old_api;
  old_api.APIID = "a";
  old_api.Proxy.ListenPath = "/old";
  apidef::APIDefinition api = old_api;
  api.Proxy.ListenPath = "/new";
  OAS doc;
  doc.ReplaceServers({"https://gw.example/old/", "/old", "https://user.example"}, {});
  ASSERT_FALSE(doc.RegenerateServers(api, &old_api, nullptr, nullptr, "", Config()));
  EXPECT_EQ(URLs(doc.Servers),
            (std::vector<std::string>{"https://gw.example/new", "/new", "https://user.example"}));

  api.Proxy.ListenPath = "/{bad";
  base::Error err = doc.RegenerateServers(api, nullptr, nullptr, nullptr, "", Config());
  EXPECT_EQ(
      err.Message(),
      "failed to add Vorl servers: failed to parse: expected closing curly brace at position 23");
  // The old entries were taken out before the failing call and are not put back.
  EXPECT_TRUE(doc.Servers.empty());
}

}  // namespace
}  // namespace norq::gateway::apidef::oas
