/*
 * Checks the conversion between the classic definition and the server section in both directions,
 * mostly by comparing JSON text. Golden files pin the serialized form, the Fill tests pin which
 * optional blocks survive, and the ExtractTo test pins what absent blocks write. The round trips
 * then chain the two calls, starting once from the classic side and once from the section side, to
 * show that dropping empty blocks loses no mapped setting.
 */
#include "gateway/apidef/oas/server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "gateway/apidef/oas/testing_full_server.h"
#include "gateway/apidef/testing_golden.h"

namespace norq::gateway::apidef::oas {
namespace {

using apidef::testing::ExpectGolden;
using apidef::testing::JSON;

TEST(ServerGolden, FullAndMinimalMatchGo) {
  ExpectGolden(testing::FullServer(), "server_full.json");
  ExpectGolden(Server(), "server_minimal.json");
}

TEST(ServerFill, DefaultClassicKeepsOnlyBlocksSwitchedOnByNegation) {
  Server s;
  s.Fill(apidef::APIDefinition());
  // The three blocks shown come from negative classic flags, which are false by default and so
  // give enabled = true. The nil tags print as null because that key has no omitempty, while the
  // nil certificates and address lists vanish.
  EXPECT_EQ(JSON(s),
            R"({"listenPath":{"value":""},"gatewayTags":{"enabled":true,"tags":null},)"
            R"("customDomain":{"enabled":true,"name":""},"ipAccessControl":{"enabled":true}})");
}

// A switched-off block stays if it still carries data: the tag "t" keeps gatewayTags, while the
// domain and IP blocks are disabled and empty, so they go.
TEST(ServerFill, DisabledBlockWithContentIsKeptAndStaleBlocksGo) {
  apidef::APIDefinition api;
  api.TagsDisabled = true;
  api.Tags = {"t"};
  api.DomainDisabled = true;
  api.IPAccessControlDisabled = true;
  Server s;
  // Both blocks are set beforehand although the classic flags are false, so Fill has to remove old
  // blocks as well as create new ones.
  s.DetailedTracing = reflect::Ptr<DetailedTracing>::Make({true});
  s.BatchProcessing = reflect::Ptr<BatchProcessing>::Make({true});
  s.Fill(api);
  EXPECT_EQ(JSON(s), R"({"listenPath":{"value":""},"gatewayTags":{"enabled":false,"tags":["t"]}})");
}

TEST(ServerExtractTo, AbsentBlocksReadAsEmptyAndSectionIsUnchanged) {
  Server s;
  s.ListenPath = {"/p", true};
  apidef::APIDefinition api;
  // The target starts with values opposite to what an empty section writes, so a field that
  // ExtractTo skipped would show up below.
  api.UseMutualTLSAuth = true;
  api.ClientCertificates = {"c"};
  api.EnableDetailedRecording = true;
  api.DetailedTracing = true;
  api.EnableBatchRequestSupport = true;
  api.EnableIpWhiteListing = true;
  api.Protocol = "h2c";
  api.ListenPort = 9;
  s.ExtractTo(&api);
  EXPECT_EQ(api.Proxy.ListenPath, "/p");
  EXPECT_TRUE(api.Proxy.StripListenPath);
  EXPECT_TRUE(api.TagsDisabled);
  EXPECT_TRUE(api.DomainDisabled);
  EXPECT_TRUE(api.IPAccessControlDisabled);
  EXPECT_FALSE(api.UseMutualTLSAuth);
  EXPECT_TRUE(api.ClientCertificates.IsNil());
  EXPECT_FALSE(api.EnableDetailedRecording);
  EXPECT_FALSE(api.DetailedTracing);
  EXPECT_FALSE(api.EnableBatchRequestSupport);
  // This flag has no counterpart in the section, so its earlier value must survive.
  EXPECT_TRUE(api.EnableIpWhiteListing);
  EXPECT_EQ(api.Protocol, "");
  EXPECT_EQ(api.ListenPort, 0);
  // Reading absent blocks must not create them in the section.
  EXPECT_EQ(JSON(s), R"({"listenPath":{"value":"/p","strip":true}})");
}

// Classic -> section -> classic reproduces every mapped field, from a
// section that starts empty and from one that holds unrelated blocks.
TEST(ServerRoundTrip, ClassicThroughSection) {
  const std::function<void(apidef::APIDefinition&)> cases[] = {
      [](apidef::APIDefinition&) {},
      [](apidef::APIDefinition& a) {
        a.Proxy.ListenPath = "/l/";
        a.Proxy.StripListenPath = true;
        a.UseMutualTLSAuth = true;
        a.ClientCertificates = {"c1", "c2"};
        a.Tags = {"a", "b"};
        a.Domain = "d.example";
        a.Certificates = {"dc"};
        a.EnableDetailedRecording = true;
        a.DetailedTracing = true;
        a.AllowedIPs = {"10.0.0.1"};
        a.BlacklistedIPs = {"10.0.0.2"};
        a.EnableBatchRequestSupport = true;
        a.Protocol = "tcp";
        a.ListenPort = 7000;
      },
      [](apidef::APIDefinition& a) {
        // The disabled domain has no content, so Fill drops its block; ExtractTo then reads the
        // absent block as Enabled = false and DomainDisabled comes back true.
        a.TagsDisabled = true;
        a.DomainDisabled = true;
        a.IPAccessControlDisabled = true;
        a.Tags = {"kept"};
        a.BlacklistedIPs = {"1.1.1.1"};
      },
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    apidef::APIDefinition in;
    cases[i](in);
    Server s;
    s.Fill(in);
    apidef::APIDefinition out;
    // Set in the target but not in the input, to show that a field outside the mapping is left
    // alone.
    out.EnableIpBlacklisting = true;
    s.ExtractTo(&out);
    EXPECT_EQ(out.Proxy.ListenPath, in.Proxy.ListenPath);
    EXPECT_EQ(out.Proxy.StripListenPath, in.Proxy.StripListenPath);
    EXPECT_EQ(out.UseMutualTLSAuth, in.UseMutualTLSAuth);
    EXPECT_EQ(JSON(out.ClientCertificates), JSON(in.ClientCertificates));
    EXPECT_EQ(out.TagsDisabled, in.TagsDisabled);
    EXPECT_EQ(JSON(out.Tags), JSON(in.Tags));
    EXPECT_EQ(out.DomainDisabled, in.DomainDisabled);
    EXPECT_EQ(out.Domain, in.Domain);
    EXPECT_EQ(JSON(out.Certificates), JSON(in.Certificates));
    EXPECT_EQ(out.EnableDetailedRecording, in.EnableDetailedRecording);
    EXPECT_EQ(out.DetailedTracing, in.DetailedTracing);
    EXPECT_EQ(out.IPAccessControlDisabled, in.IPAccessControlDisabled);
    EXPECT_EQ(JSON(out.AllowedIPs), JSON(in.AllowedIPs));
    EXPECT_EQ(JSON(out.BlacklistedIPs), JSON(in.BlacklistedIPs));
    EXPECT_EQ(out.EnableBatchRequestSupport, in.EnableBatchRequestSupport);
    EXPECT_EQ(out.Protocol, in.Protocol);
    EXPECT_EQ(out.ListenPort, in.ListenPort);
    EXPECT_TRUE(out.EnableIpBlacklisting);

    // A second Fill from the result must give the same section, so the choice of kept blocks is
    // stable.
    Server again;
    again.Fill(out);
    EXPECT_EQ(JSON(again), JSON(s));
  }
}

// Section -> classic -> section: what the classic record can hold comes
// back unchanged, handlers by event; authentication is not this section's, and a handler of
// an unknown kind has no classic form.
TEST(ServerRoundTrip, SectionThroughClassic) {
  Server full = testing::FullServer();
  Server expected = full;
  expected.Authentication = nullptr;
  // The cut goes by position in the original list, so it has to come before the sort.
  expected.EventHandlers.resize(4);
  // The classic map gives the handlers back by event name.
  std::stable_sort(
      expected.EventHandlers.begin(), expected.EventHandlers.end(),
      [](const EventHandler& a, const EventHandler& b) { return a.Trigger < b.Trigger; });
  Server listen_only;
  listen_only.ListenPath = {"/only", false};
  // With just a listen path, extraction sets the negative flags to true; filling back gives
  // disabled, empty blocks, which are dropped again, so input and expectation are equal.
  const std::pair<Server, Server> cases[] = {{full, expected}, {listen_only, listen_only}};
  for (const auto& [in, want] : cases) {
    apidef::APIDefinition api;
    in.ExtractTo(&api);
    Server back;
    back.Fill(api);
    EXPECT_EQ(JSON(back), JSON(want));
  }
}

}  // namespace
}  // namespace norq::gateway::apidef::oas
