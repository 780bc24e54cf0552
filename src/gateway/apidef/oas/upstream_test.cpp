/*
 * Checks the conversion of the upstream section in both directions. The Fill tests apply small
 * edits to a default classic definition and compare the section's JSON text; the ExtractTo tests
 * start from a section and look at classic fields; the round-trip tests chain the two and compare
 * whole documents. Golden files fix the form of a full and a minimal section. Each test builds its
 * own definitions, and the one thing shared is the log, whose output a single test captures and
 * must hand back.
 */
#include "gateway/apidef/oas/upstream.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gateway/apidef/api_definition.h"
#include "gateway/apidef/oas/oas.h"
#include "gateway/apidef/oas/testing_full_upstream.h"
#include "gateway/apidef/testing_golden.h"
#include "gateway/log/log.h"

namespace norq::gateway::apidef::oas {
namespace {

using apidef::testing::ExpectGolden;
using apidef::testing::JSON;

// Nanoseconds in a second, the unit ReadableDuration is built from.
constexpr int64_t kUpstreamSecond = 1000000000;

TEST(UpstreamGolden, FullAndMinimalMatchGo) {
  ExpectGolden(testing::FullUpstream(), "upstream_full.json");
  Upstream minimal;
  // Allocate makes a block present with default values, so this pins how blocks that exist but
  // hold nothing are written, as opposed to absent ones.
  minimal.RateLimit.Allocate();
  minimal.EnforceTimeout.Allocate().Enabled = true;
  minimal.UptimeTests.Allocate();
  ExpectGolden(minimal, "upstream_minimal.json");
}

// One row: an edit to a default classic definition and the JSON text the filled section must have.
struct FillCase {
  const char* name;
  std::function<void(apidef::APIDefinition&)> classic;
  // The first %s stands for zeroTail. A row that changes one of the blocks inside that tail has to
  // spell the text out in full.
  const char* want;
};

// What Fill makes of classic definitions that differ from the zero value
// in one area; every other block keeps the zero value's form, shown in the
// first row.
TEST(UpstreamFill, FromClassicDefinitions) {
  // These blocks appear even for an untouched definition because the classic switches are
  // negative: a Disabled flag that is false means the feature is on. The [] and null differ on
  // purpose, since an empty list and a nil one are written differently.
  const std::string zeroTail =
      R"("mutualTLS":{"enabled":true,"domainToCertificateMapping":[]},)"
      R"("certificatePinning":{"enabled":true,"domainToPublicKeysMapping":null},)"
      R"("rateLimit":{"enabled":true,"rate":0,"per":"0s"})";
  const FillCase cases[] = {
      {"zero", [](apidef::APIDefinition&) {}, R"({"url":"",%s,"enforceTimeout":{"enabled":true}})"},
      {"load balancing counts repeated targets",
       [](apidef::APIDefinition& a) {
         a.Proxy.EnableLoadBalancing = true;
         // y is listed twice and gets weight 2. The result is sorted by URL, so x comes first
         // although the classic list starts with y.
         a.Proxy.Targets = {"http://y", "http://x", "http://y"};
       },
       R"({"url":"",%s,"loadBalancing":{"enabled":true,"targets":[{"url":"http://x","weight":1},{"url":"http://y","weight":2}]},"enforceTimeout":{"enabled":true}})"},
      {"rate limit truncates rate and period",
       [](apidef::APIDefinition& a) {
         // Truncated, not rounded: 2.9 gives 2 and 1.5 gives "1s".
         a.GlobalRateLimit.Rate = 2.9;
         a.GlobalRateLimit.Per = 1.5;
       },
       R"({"url":"","mutualTLS":{"enabled":true,"domainToCertificateMapping":[]},"certificatePinning":{"enabled":true,"domainToPublicKeysMapping":null},"rateLimit":{"enabled":true,"rate":2,"per":"1s"},"enforceTimeout":{"enabled":true}})"},
      {"discovery without cache carries no timeout",
       [](apidef::APIDefinition& a) {
         a.Proxy.ServiceDiscovery.UseDiscoveryService = true;
         a.Proxy.ServiceDiscovery.CacheDisabled = true;
         // A leftover timeout that must not show up: with the cache disabled no cache block is
         // made, so the 30 has nowhere to go.
         a.Proxy.ServiceDiscovery.CacheTimeout = 30;
         a.Proxy.ServiceDiscovery.QueryEndpoint = "http://sd";
       },
       R"({"url":"","serviceDiscovery":{"enabled":true,"queryEndpoint":"http://sd"},%s,"enforceTimeout":{"enabled":true}})"},
      {"discovery with cache",
       [](apidef::APIDefinition& a) {
         // CacheDisabled keeps its default of false, so switching discovery on is enough to get a
         // cache block.
         a.Proxy.ServiceDiscovery.UseDiscoveryService = true;
         a.Proxy.ServiceDiscovery.CacheTimeout = 30;
       },
       R"({"url":"","serviceDiscovery":{"enabled":true,"cache":{"enabled":true,"timeout":30}},%s,"enforceTimeout":{"enabled":true}})"},
      {"TLS versions outside the table are dropped",
       [](apidef::APIDefinition& a) {
         // 0x0303 is TLS 1.2 in the protocol's numbering. 0x0305 has no entry in the table, so
         // maxVersion is left out rather than written as a number.
         a.Proxy.Transport.SSLMinVersion = 0x0303;
         a.Proxy.Transport.SSLMaxVersion = 0x0305;
       },
       R"({"url":"",%s,"tlsTransport":{"minVersion":"1.2"},"enforceTimeout":{"enabled":true}})"},
      {"pinned keys split, trimmed and sorted by domain",
       [](apidef::APIDefinition& a) {
         // The key list splits at the commas into three pieces. The blank middle one is dropped,
         // and the no-break space in front of k2 is trimmed like ordinary white space.
         a.PinnedPublicKeys = {{"b", "kb"}, {"a", " k1 , ,\u00a0k2\t"}};
       },
       R"({"url":"","mutualTLS":{"enabled":true,"domainToCertificateMapping":[]},"certificatePinning":{"enabled":true,"domainToPublicKeysMapping":[{"domain":"a","publicKeys":["k1","k2"]},{"domain":"b","publicKeys":["kb"]}]},"rateLimit":{"enabled":true,"rate":0,"per":"0s"},"enforceTimeout":{"enabled":true}})"},
      {"uptime tests put the protocol in front of the URL",
       [](apidef::APIDefinition& a) {
         apidef::HostCheckObject c1, c2, c3;
         c1.Protocol = "tcp";
         c1.CheckURL = "http://h:1/x://y";
         c2.Protocol = "tcp";
         c2.CheckURL = "h:2";
         // Without a protocol the URL stays as it is.
         c3.CheckURL = "https://h:3";
         a.UptimeTests.CheckList = {c1, c2, c3};
         // The classic settings are whole seconds; 10 reads "10s" and 90 reads "1m30s".
         a.UptimeTests.Config.RecheckWait = 10;
         a.UptimeTests.Config.ExpireUptimeAnalyticsAfter = 90;
       },
       R"({"url":"","uptimeTests":{"enabled":true,"tests":[{"url":"tcp://h:1/x","method":"","enableProxyProtocol":false},{"url":"tcp://h:2","method":"","enableProxyProtocol":false},{"url":"https://h:3","method":"","enableProxyProtocol":false}],"hostDownRetestPeriod":"10s","logRetentionPeriod":"1m30s"},"mutualTLS":{"enabled":true,"domainToCertificateMapping":[]},"certificatePinning":{"enabled":true,"domainToPublicKeysMapping":null},"rateLimit":{"enabled":true,"rate":0,"per":"0s"},"enforceTimeout":{"enabled":true}})"},
      {"uptime tests without checks or settings vanish",
       [](apidef::APIDefinition& a) { a.UptimeTests.Disabled = false; },
       R"({"url":"",%s,"enforceTimeout":{"enabled":true}})"},
      {"uptime tests without checks are not enabled",
       [](apidef::APIDefinition& a) { a.UptimeTests.Config.RecheckWait = 5; },
       R"({"url":"","uptimeTests":{"enabled":false,"hostDownRetestPeriod":"5s"},"mutualTLS":{"enabled":true,"domainToCertificateMapping":[]},"certificatePinning":{"enabled":true,"domainToPublicKeysMapping":null},"rateLimit":{"enabled":true,"rate":0,"per":"0s"},"enforceTimeout":{"enabled":true}})"},
      {"proxy URL gives a block that is not enabled",
       [](apidef::APIDefinition& a) { a.Proxy.Transport.ProxyURL = "http://p"; },
       R"({"url":"",%s,"proxy":{"enabled":false,"url":"http://p"},"enforceTimeout":{"enabled":true}})"},
      {"switches that are off leave no block, on give one",
       [](apidef::APIDefinition& a) {
         // Only this switch gives a block. DisableStripSlash is false, so preserveTrailingSlash is
         // missing from the expected text.
         a.Proxy.PreserveHostHeader = true;
         a.Proxy.DisableStripSlash = false;
       },
       R"({"url":"",%s,"preserveHostHeader":{"enabled":true},"enforceTimeout":{"enabled":true}})"},
      {"main version timeout",
       [](apidef::APIDefinition& a) {
         // The main version's entry does not exist in a default definition, so indexing has to
         // create it.
         a.VersionData.Versions[""].GlobalEnforceTimeout = ReadableDuration(3 * kUpstreamSecond);
       },
       R"({"url":"",%s,"enforceTimeout":{"enabled":true,"duration":"3s"}})"},
      {"disabled features leave no blocks",
       [](apidef::APIDefinition& a) {
         // These four switches cover the blocks a default definition produces, so turning them off
         // leaves nothing but the URL.
         a.UpstreamCertificatesDisabled = true;
         a.CertificatePinningDisabled = true;
         a.GlobalRateLimit.Disabled = true;
         a.VersionData.Versions[""].GlobalEnforceTimeoutDisabled = true;
       },
       R"({"url":""})"},
  };
  // Each row gets a fresh definition and section, so no edit carries over into the next row.
  for (const FillCase& c : cases) {
    SCOPED_TRACE(c.name);
    apidef::APIDefinition api;
    c.classic(api);
    Upstream u;
    u.Fill(api);
    std::string want = c.want;
    // Only the first placeholder is replaced; a row without one is compared as written.
    if (auto at = want.find("%s"); at != std::string::npos) want.replace(at, 2, zeroTail);
    EXPECT_EQ(JSON(u), want);
  }
}

// Fill on a section that already has blocks: values without a classic source must survive, and
// stale ones must go.
TEST(UpstreamFill, ReusesExistingBlocks) {
  apidef::APIDefinition api;
  api.Proxy.Targets = {"http://x"};
  api.Proxy.Transport.ProxyURL = "http://p2";
  api.PinnedPublicKeys = {{"only", "k"}};
  Upstream u;
  // x is parked at weight 0 but also counted once in the classic list. It must come back once,
  // with weight 1, and not as two entries.
  u.LoadBalancing = reflect::Ptr<LoadBalancing>::Make(
      LoadBalancing{false, false, {{"http://z", 0}, {"http://x", 0}, {"http://w", 3}}});
  // The URL must change to p2 while the switch stays on, since nothing in the classic definition
  // could set it again.
  u.Proxy = reflect::Ptr<Proxy>::Make(Proxy{true, "http://p1"});
  CertificatePinning old;
  old.Enabled = true;
  // Three old mappings against one classic domain: the list must shrink to one entry, with nothing
  // of b or c left behind.
  old.DomainToPublicKeysMapping = {{"a", {"1"}}, {"b", {"2"}}, {"c", {"3"}}};
  u.CertificatePinning = reflect::Ptr<CertificatePinning>::Make(old);
  u.Fill(api);
  // A parked target (weight 0) survives unless the classic list counts it;
  // a weighted target the classic list lacks is gone.
  EXPECT_EQ(
      JSON(*u.LoadBalancing),
      R"({"enabled":false,"targets":[{"url":"http://x","weight":1},{"url":"http://z","weight":0}]})");
  EXPECT_EQ(JSON(*u.Proxy), R"({"enabled":true,"url":"http://p2"})");
  EXPECT_EQ(JSON(u.CertificatePinning->DomainToPublicKeysMapping),
            R"([{"domain":"only","publicKeys":["k"]}])");

  // Without classic targets the block stays exactly as it was.
  const LoadBalancing before = *u.LoadBalancing;
  apidef::APIDefinition noTargets;
  // Switched on without any target. The fill returns before it copies the switch, so Enabled must
  // remain false in the block.
  noTargets.Proxy.EnableLoadBalancing = true;
  u.fillLoadBalancing(noTargets);
  // ASSERT rather than EXPECT, because the next line dereferences the pointer.
  ASSERT_TRUE(u.LoadBalancing);
  EXPECT_EQ(JSON(*u.LoadBalancing), JSON(before));
}

// Starts from a definition with many features set up, so that a field ExtractTo fails to overwrite
// shows up as a leftover.
TEST(UpstreamExtractTo, AbsentBlocksSwitchFeaturesOff) {
  apidef::APIDefinition api;
  api.Proxy.ServiceDiscovery.UseDiscoveryService = true;
  api.Proxy.ServiceDiscovery.CacheTimeout = 9;
  api.UptimeTests.CheckList = {apidef::HostCheckObject()};
  api.UpstreamCertificates = {{"d", "c"}};
  api.PinnedPublicKeys = {{"d", "k"}};
  api.GlobalRateLimit = {false, 5, 6};
  api.UpstreamAuth.Enabled = true;
  api.UpstreamAuth.BasicAuth.Header = {true, "H"};
  api.RequestSigning.IsEnabled = true;
  api.RequestSigning.Secret = "s";
  api.Proxy.Targets = {"t"};
  api.Proxy.EnableLoadBalancing = true;
  api.Proxy.Transport.SSLMinVersion = 0x0303;
  api.Proxy.Transport.SSLCipherSuites = {"c"};
  api.Proxy.Transport.ProxyURL = "p";
  api.Proxy.PreserveHostHeader = true;
  api.Proxy.DisableStripSlash = true;
  api.Proxy.TargetURL = "old";

  // A default section: its URL is empty and its blocks are null.
  Upstream u;
  u.ExtractTo(&api);
  const auto& sd = api.Proxy.ServiceDiscovery;
  EXPECT_FALSE(sd.UseDiscoveryService);
  // No block reads as discovery off with a flat timeout of 0, and either of those marks the cache
  // as disabled.
  EXPECT_TRUE(sd.CacheDisabled);
  EXPECT_EQ(sd.CacheTimeout, 0);
  EXPECT_TRUE(api.UptimeTests.Disabled);
  // Checks for nil, not just for empty, because the two give different JSON: null against [].
  EXPECT_TRUE(api.UptimeTests.CheckList.IsNil());
  EXPECT_TRUE(api.UptimeTests.Config.ServiceDiscovery.CacheDisabled);
  EXPECT_TRUE(api.UpstreamCertificatesDisabled);
  EXPECT_TRUE(api.UpstreamCertificates.IsNil());
  EXPECT_TRUE(api.CertificatePinningDisabled);
  EXPECT_TRUE(api.PinnedPublicKeys.IsNil());
  EXPECT_TRUE(api.GlobalRateLimit.Disabled);
  EXPECT_EQ(api.GlobalRateLimit.Rate, 0);
  EXPECT_EQ(api.GlobalRateLimit.Per, 0);
  EXPECT_FALSE(api.UpstreamAuth.Enabled);
  EXPECT_FALSE(api.UpstreamAuth.BasicAuth.Header.Enabled);
  EXPECT_EQ(api.UpstreamAuth.BasicAuth.Header.Name, "");
  EXPECT_FALSE(api.RequestSigning.IsEnabled);
  // The secret has to go as well, not only the switch.
  EXPECT_EQ(api.RequestSigning.Secret, "");
  EXPECT_TRUE(api.Proxy.Targets.IsNil());
  EXPECT_FALSE(api.Proxy.EnableLoadBalancing);
  EXPECT_EQ(api.Proxy.Transport.SSLMinVersion, 0);
  EXPECT_TRUE(api.Proxy.Transport.SSLCipherSuites.IsNil());
  EXPECT_EQ(api.Proxy.Transport.ProxyURL, "");
  EXPECT_FALSE(api.Proxy.PreserveHostHeader);
  // The classic flag stands for keeping the slash, so a missing block has to set it to false.
  EXPECT_FALSE(api.Proxy.DisableStripSlash);
  // The URL is a plain field, not a block, so an empty one overwrites "old".
  EXPECT_EQ(api.Proxy.TargetURL, "");
  // The definition had no versions, so the extraction must have created this one to record that
  // the timeout is off. The check comes before the indexing below, which could itself add the
  // entry.
  ASSERT_TRUE(api.VersionData.Versions.contains(""));
  EXPECT_TRUE(api.VersionData.Versions[""].GlobalEnforceTimeoutDisabled);
  // The section itself is left as it was.
  EXPECT_EQ(JSON(u), R"({"url":""})");
}

TEST(UpstreamExtractTo, ConvertsValues) {
  Upstream u;
  // The expansion keeps the section's order and does not sort: y once, then x twice. The weight of
  // -1 adds no entry, as the loop never runs for it.
  u.LoadBalancing = reflect::Ptr<LoadBalancing>::Make(
      LoadBalancing{true, true, {{"http://y", 1}, {"http://x", 2}, {"http://n", -1}}});
  // 1.9 seconds; the classic period is whole seconds rounded down, so 1 is expected.
  u.RateLimit = reflect::Ptr<RateLimit>::Make(RateLimit{true, 10, ReadableDuration(1900000000)});
  // "1.0" maps to 0x0301, while "1.4" is not a known version and becomes 0.
  u.TLSTransport = reflect::Ptr<TLSTransport>::Make(TLSTransport{false, {}, "1.0", "1.4", false});
  // The classic form is a map, so of two entries for the same domain the later one wins.
  u.MutualTLS = reflect::Ptr<MutualTLS>::Make(MutualTLS{true, {{"d", "first"}, {"d", "second"}}});
  UptimeTests ut;
  ut.HostDownRetestPeriod = ReadableDuration(2500000000);
  // Minus 1.5 seconds must become -2: the conversion rounds down, not toward zero. The 2.5 seconds
  // above become 2.
  ut.LogRetentionPeriod = ReadableDuration(-1500000000);
  UptimeTest t;
  // The protocol is taken from the URL's scheme, while the classic URL keeps that scheme too.
  t.CheckURL = "tcp://h:1";
  ut.Tests = {t};
  u.UptimeTests = reflect::Ptr<UptimeTests>::Make(ut);

  apidef::APIDefinition api;
  u.ExtractTo(&api);
  EXPECT_EQ(JSON(api.Proxy.Targets), R"(["http://y","http://x","http://x"])");
  EXPECT_TRUE(api.Proxy.CheckHostAgainstUptimeTests);
  EXPECT_EQ(api.GlobalRateLimit.Rate, 10);
  EXPECT_EQ(api.GlobalRateLimit.Per, 1);
  EXPECT_EQ(api.Proxy.Transport.SSLMinVersion, 0x0301);
  EXPECT_EQ(api.Proxy.Transport.SSLMaxVersion, 0);
  EXPECT_EQ(JSON(api.UpstreamCertificates), R"({"d":"second"})");
  EXPECT_EQ(api.UptimeTests.Config.RecheckWait, 2);
  EXPECT_EQ(api.UptimeTests.Config.ExpireUptimeAnalyticsAfter, -2);
  ASSERT_EQ(api.UptimeTests.CheckList.size(), 1u);
  EXPECT_EQ(api.UptimeTests.CheckList[0].Protocol, "tcp");
  EXPECT_EQ(api.UptimeTests.CheckList[0].CheckURL, "tcp://h:1");
}

TEST(UpstreamExtractTo, AuthenticationWithoutRequestSigningSwitchesSigningOff) {
  apidef::APIDefinition api;
  // The signing fields all hold values, so any that the extraction skipped would show in the JSON
  // comparison at the end.
  api.RequestSigning = {true, "sec", "kid", "alg", {"h"}, "cert", "Sig"};
  UpstreamAuth auth;
  auth.Enabled = true;
  // Only basic credentials are given; the OAuth and signing blocks stay null and must read as off.
  auth.BasicAuth = reflect::Ptr<UpstreamBasicAuth>::Make();
  auth.BasicAuth->Username = "u";
  auth.ExtractTo(&api);
  EXPECT_TRUE(api.UpstreamAuth.Enabled);
  EXPECT_EQ(api.UpstreamAuth.BasicAuth.Username, "u");
  EXPECT_FALSE(api.UpstreamAuth.OAuth.Enabled);
  EXPECT_EQ(JSON(api.RequestSigning),
            R"({"is_enabled":false,"secret":"","key_id":"","algorithm":"","header_list":null,)"
            R"("certificate_id":"","signature_header":""})");
}

// Covers both ways of giving the cache timeout, and what happens when both are present.
TEST(UpstreamExtractTo, ServiceDiscoveryCacheForms) {
  struct Case {
    const char* name;
    ServiceDiscovery sd;
    bool wantDisabled;
    int64_t wantTimeout;
  };
  ServiceDiscovery flat;
  flat.Enabled = true;
  flat.CacheTimeout = 30;
  ServiceDiscovery flatOff = flat;
  flatOff.Enabled = false;
  // Copied from flat, so the flat 30 is still set beside the block. The expected 7 shows that the
  // block is the one read.
  ServiceDiscovery block = flat;
  block.Cache = reflect::Ptr<ServiceDiscoveryCache>::Make(ServiceDiscoveryCache{false, 7});
  const Case cases[] = {
      {"flat timeout, discovery on", flat, false, 30},
      {"flat timeout, discovery off", flatOff, true, 30},
      {"block wins over the flat timeout", block, true, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    apidef::ServiceDiscoveryConfiguration out;
    c.sd.ExtractTo(&out);
    // In the second row the cache is off only because discovery is off; the flat 30 still reaches
    // the classic timeout.
    EXPECT_EQ(out.CacheDisabled, c.wantDisabled);
    EXPECT_EQ(out.CacheTimeout, c.wantTimeout);
  }
}

// Classic definitions already in the form the conversion settles on come
// back unchanged, and so does the section filled from them.
// Weights repeat a target in the classic list; a stored weight in the
// billions expands no further than the bound, and the cut is logged.
TEST(UpstreamExtractTo, LoadBalancingWeightsExpandWithinBounds) {
  OAS doc;
  // Goes through the document parser and the whole-document extraction, so the bound is tested on
  // a weight as it would be loaded.
  ASSERT_FALSE(doc.UnmarshalJSON(
      R"({"openapi":"3.0.3","info":{"title":"t","version":"1"},"paths":{},"x-vorl-api-gateway":{)"
      R"("info":{"id":"lb"},"upstream":{"url":"http://u","loadBalancing":{"enabled":true,"targets":[)"
      R"({"url":"http://a","weight":2},{"url":"http://b","weight":4000000000000},)"
      R"({"url":"http://c","weight":1}]}}}})"));
  std::vector<std::string> lines;
  // The callback refers to the local vector, so it must be removed before the test returns; that
  // is why the reset comes ahead of the first ASSERT below.
  gateway::log::log().SetOutput([&](std::string_view l) { lines.emplace_back(l); });
  apidef::APIDefinition api;
  doc.ExtractTo(&api);
  gateway::log::log().SetOutput(nullptr);
  const auto& targets = api.Proxy.Targets;
  // a takes 2 places and b the remaining 9998. The list is full before c is reached, so c gets
  // none and b stands last.
  ASSERT_EQ(targets.size(), 10000u);
  EXPECT_EQ(targets[0], "http://a");
  EXPECT_EQ(targets[1], "http://a");
  EXPECT_EQ(targets[2], "http://b");
  EXPECT_EQ(targets[targets.size() - 1], "http://b");
  // One line for the cut, not one per dropped entry, since the extraction returns as soon as it
  // hits the limit.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("apiID=lb"), std::string::npos) << lines[0];
}

// Classic to section and back, on definitions chosen so that no value is normalised on the way.
TEST(UpstreamRoundTrip, ClassicToSectionToClassic) {
  const std::function<void(apidef::APIDefinition&)> cases[] = {
      [](apidef::APIDefinition& a) {
        a.Proxy.TargetURL = "http://u";
        a.Proxy.EnableLoadBalancing = true;
        a.Proxy.CheckHostAgainstUptimeTests = true;
        // Already grouped and sorted by URL. An order such as a, b, a would come back as a, a, b
        // and fail the comparison.
        a.Proxy.Targets = {"http://a", "http://a", "http://b"};
        a.Proxy.PreserveHostHeader = true;
        a.Proxy.DisableStripSlash = true;
        a.Proxy.Transport.SSLInsecureSkipVerify = true;
        a.Proxy.Transport.SSLCipherSuites = {"c1"};
        a.Proxy.Transport.SSLMinVersion = 0x0302;
        a.Proxy.Transport.SSLMaxVersion = 0x0304;
        a.Proxy.Transport.ProxyURL = "http://p";
        a.GlobalRateLimit = {false, 3, 7};
        a.VersionData.Versions[""].GlobalEnforceTimeout = ReadableDuration(kUpstreamSecond);
        // Needed because discovery is off here: extraction then writes the cache as disabled, so
        // the default of false would not survive.
        a.Proxy.ServiceDiscovery.CacheDisabled = true;
        // Without any checks, uptime tests come back disabled, so the input must say so from the
        // start.
        a.UptimeTests.Disabled = true;
        a.UptimeTests.Config.ServiceDiscovery.CacheDisabled = true;
      },
      [](apidef::APIDefinition& a) {
        a.Proxy.ServiceDiscovery = {true, "q", true, "pd", "d", "pp", "t", true, false, 12, true};
        a.UptimeTests.Config.ServiceDiscovery = {true, "q2",  false, "", "",   "",
                                                 "",   false, false, 3,  false};
        apidef::HostCheckObject c;
        c.CheckURL = "https://h";
        // Matches the scheme of the URL, because extraction sets the protocol from there.
        c.Protocol = "https";
        c.Timeout = base::Duration(2 * kUpstreamSecond);
        c.Method = "GET";
        c.Headers = {{"a", "b"}};
        c.Body = "x";
        c.Commands = {{"n", "m"}};
        c.EnableProxyProtocol = true;
        a.UptimeTests.CheckList = {c};
        a.UptimeTests.Config.RecheckWait = 4;
        a.UptimeTests.Config.ExpireUptimeAnalyticsAfter = 3600;
        a.UpstreamCertificates = {{"a", "c1"}, {"b", "c2"}};
        // Written without spaces, since filling trims the keys and any blanks would be lost.
        a.PinnedPublicKeys = {{"a", "k1,k2"}};
        a.UpstreamAuth.Enabled = true;
        a.UpstreamAuth.BasicAuth = {true, "u", "p", {true, "Auth"}};
        a.UpstreamAuth.OAuth.Enabled = true;
        a.UpstreamAuth.OAuth.AllowedAuthorizeTypes = {"clientCredentials"};
        a.UpstreamAuth.OAuth.ClientCredentials.ClientAuthData = {"id", "secret", "post"};
        a.UpstreamAuth.OAuth.ClientCredentials.TokenURL = "https://t";
        a.UpstreamAuth.OAuth.ClientCredentials.Scopes = {"s"};
        // The password grant is only partly set, which is enough to keep its block alive through
        // the trip.
        a.UpstreamAuth.OAuth.PasswordAuthentication.Username = "pu";
        a.UpstreamAuth.OAuth.PasswordAuthentication.Header = {true, "X"};
        a.RequestSigning = {true, "sec", "kid", "alg", {"h1"}, "cert", "Sig"};
        // A disabled timeout leaves no block, and the missing block must bring the flag back.
        a.VersionData.Versions[""].GlobalEnforceTimeoutDisabled = true;
        a.GlobalRateLimit.Disabled = true;
      },
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    apidef::APIDefinition in;
    cases[i](in);
    Upstream u;
    u.Fill(in);
    // A fresh target, so whatever matches the input can only have come through the section.
    apidef::APIDefinition out;
    u.ExtractTo(&out);
    EXPECT_EQ(JSON(out), JSON(in));
    Upstream again;
    // A second fill has to give the same section, which shows that the conversion has settled.
    again.Fill(out);
    EXPECT_EQ(JSON(again), JSON(u));
  }
}

// The fully populated section, through a classic definition and back: what
// the classic form cannot hold (the flat cache timeout, the proxy switch,
// the parked target, the URL of a check without a classic protocol) is the
// only difference.
TEST(UpstreamRoundTrip, SectionToClassicToSection) {
  const Upstream full = testing::FullUpstream();
  apidef::APIDefinition api;
  full.ExtractTo(&api);
  Upstream back;
  // Seeds what the classic form cannot carry, the proxy switch and the parked target. This has to
  // happen before Fill, which keeps them from the existing blocks.
  back.Proxy = reflect::Ptr<Proxy>::Make(Proxy{true, ""});
  back.LoadBalancing =
      reflect::Ptr<LoadBalancing>::Make(LoadBalancing{false, false, {{"http://z", 0}}});
  back.Fill(api);
  Upstream want = testing::FullUpstream();
  // Fill clears the flat timeout, so the expected section must drop it as well.
  want.ServiceDiscovery->CacheTimeout = 0;
  EXPECT_EQ(JSON(back), JSON(want));
}

}  // namespace
}  // namespace norq::gateway::apidef::oas
