/*
 * Checks the feature blocks of an operation one at a time: Fill reads a classic entry into a
 * block, ExtractTo writes it back, and the block's JSON shows what the extension would hold.
 * Targets are often given values beforehand, to tell a field that a conversion leaves alone from
 * one it resets. The last test goes through Operation itself, which appends to the classic path
 * lists.
 */
#include <gtest/gtest.h>

#include <string>

#include "gateway/apidef/endpoints.h"
#include "gateway/apidef/oas/operation.h"
#include "gateway/apidef/testing_golden.h"

namespace norq::gateway::apidef::oas {
namespace {

using apidef::testing::JSON;

// One millisecond in the nanoseconds that ReadableDuration counts in: 1500 of them print as
// "1s500ms".
constexpr int64_t kFeatureMs = 1000000;

TEST(CachePlugin, EnabledCacheGetsDefaultTimeout) {
  struct Case {
    bool disabled;
    int64_t timeout;
    int64_t want;
  };
  // Only an enabled cache with a timeout of 0 gets 60. ExtractTo writes the filled value, so the
  // default reaches the classic entry and does not turn back into 0.
  for (const Case& c : {Case{false, 0, 60}, Case{true, 0, 0}, Case{false, 5, 5}}) {
    SCOPED_TRACE(::testing::Message() << c.disabled << " " << c.timeout);
    apidef::CacheMeta meta;
    meta.Disabled = c.disabled;
    meta.Timeout = c.timeout;
    CachePlugin p;
    p.Fill(meta);
    EXPECT_EQ(p.Timeout, c.want);
    apidef::CacheMeta back;
    p.ExtractTo(&back);
    EXPECT_EQ(back.Timeout, c.want);
  }
}

TEST(EnforceTimeout, DurationWinsAndRoundsUp) {
  apidef::HardTimeoutMeta meta;
  meta.TimeOut = 10;
  meta.TimeoutDuration = ReadableDuration(1500 * kFeatureMs);
  EnforceTimeout t;
  t.Fill(meta);
  // The 10 seconds lose to the duration, whose 1.5 seconds round up to 2 in both directions.
  EXPECT_EQ(JSON(t), R"({"enabled":true,"value":2,"duration":"1s500ms"})");
  apidef::HardTimeoutMeta back;
  t.ExtractTo(&back);
  EXPECT_EQ(back.TimeoutDuration.ns, 1500 * kFeatureMs);
  EXPECT_EQ(back.TimeOut, 2);

  EnforceTimeout seconds{false, 30, ReadableDuration()};
  apidef::HardTimeoutMeta plain;
  plain.TimeoutDuration = ReadableDuration(7);
  seconds.ExtractTo(&plain);
  EXPECT_EQ(plain.TimeOut, 30);
  EXPECT_TRUE(plain.Disabled);
  EXPECT_EQ(plain.TimeoutDuration.ns, 7);  // not touched without a duration
}

TEST(TransformBody, ModeChoosesBodyOrPath) {
  struct Case {
    const char* mode;
    const char* want;
  };
  // The block starts with a path and a body, so each result shows which one the source replaced
  // and that the other stayed. Any mode but "blob" counts as a path, even the unknown "other".
  for (const Case& c :
       {Case{"blob", R"({"enabled":true,"format":"json","path":"p0","body":"src"})"},
        Case{"file", R"({"enabled":true,"format":"json","path":"src","body":"b0"})"},
        Case{"other", R"({"enabled":true,"format":"json","path":"src","body":"b0"})"}}) {
    SCOPED_TRACE(c.mode);
    apidef::TemplateMeta meta;
    meta.TemplateData.Mode = c.mode;
    meta.TemplateData.Input = "json";
    meta.TemplateData.TemplateSource = "src";
    TransformBody b{false, "", "p0", "b0"};
    b.Fill(meta);
    EXPECT_EQ(JSON(b), c.want);
  }
}

// The template's session switch has no place in the extension: the entry
// gets it set to true (the paths' extraction then keeps the value of the
// classic entry it replaces).
TEST(TransformBody, ExtractPrefersBodyAndSwitchesSessionOn) {
  TransformBody b{true, "xml", "/t.tmpl", "inline"};
  for (bool session : {false, true}) {
    apidef::TemplateMeta meta;
    meta.TemplateData.EnableSession = session;
    b.ExtractTo(&meta);
    EXPECT_EQ(meta.TemplateData.Mode, "blob");
    EXPECT_EQ(meta.TemplateData.TemplateSource, "inline");
    EXPECT_TRUE(meta.TemplateData.EnableSession);
  }
  TransformBody path{true, "xml", "/t.tmpl", ""};
  apidef::TemplateMeta meta;
  path.ExtractTo(&meta);
  EXPECT_EQ(meta.TemplateData.Mode, "file");
  EXPECT_EQ(meta.TemplateData.TemplateSource, "/t.tmpl");
}

TEST(VirtualEndpoint, FunctionNameForms) {
  // A function given only by name is written under functionName in JSON and becomes the classic
  // entry's function. With no body the source type is "file".
  VirtualEndpoint onlyName{true, "legacy", "", "", "", false, false};
  EXPECT_EQ(JSON(onlyName), R"({"enabled":true,"functionName":"legacy"})");
  apidef::VirtualMeta meta;
  onlyName.ExtractTo(&meta);
  EXPECT_EQ(meta.ResponseFunctionName, "legacy");
  EXPECT_EQ(meta.FunctionSourceType, "file");

  // With both names set they keep their own keys, but the classic entry has room for one and takes
  // functionName.
  VirtualEndpoint both{true, "legacy", "fn", "", "code", true, true};
  EXPECT_EQ(
      JSON(both),
      R"({"enabled":true,"name":"legacy","functionName":"fn","body":"code","proxyOnError":true,"requireSession":true})");
  both.ExtractTo(&meta);
  EXPECT_EQ(meta.ResponseFunctionName, "fn");
  EXPECT_EQ(meta.FunctionSourceType, "blob");
  EXPECT_EQ(meta.FunctionSourceURI, "code");
  EXPECT_TRUE(meta.UseSession);
  // ExtractTo is not read-only here: it clears Name in the block it converts, so the JSON has to
  // be compared before the call.
  EXPECT_EQ(both.Name, "");

  apidef::VirtualMeta classic;
  classic.ResponseFunctionName = "f";
  classic.FunctionSourceType = "blob";
  classic.FunctionSourceURI = "src";
  VirtualEndpoint filled{false, "n", "", "keep", "", false, false};
  // Fill clears the old name "n" and puts a "blob" source in the body; the path is left as it was.
  filled.Fill(classic);
  EXPECT_EQ(JSON(filled), R"({"enabled":true,"functionName":"f","path":"keep","body":"src"})");
}

TEST(EndpointPostPlugins, OnlyTheFirstEntryConverts) {
  EndpointPostPlugins plugins = {EndpointPostPlugin{true, "n1", "", "p1"},
                                 EndpointPostPlugin{false, "", "f2", "p2"}};
  EXPECT_EQ(
      JSON(plugins),
      R"([{"enabled":true,"functionName":"n1","path":"p1"},{"enabled":false,"functionName":"f2","path":"p2"}])");
  apidef::GoPluginMeta meta;
  plugins.ExtractTo(&meta);
  EXPECT_EQ(meta.SymbolName, "n1");
  EXPECT_EQ(meta.PluginPath, "p1");
  EXPECT_FALSE(meta.Disabled);

  apidef::GoPluginMeta untouched;
  untouched.SymbolName = "keep";
  untouched.Disabled = true;
  // An empty list must not reset the entry, hence the values set beforehand.
  EndpointPostPlugins().ExtractTo(&untouched);
  EXPECT_EQ(untouched.SymbolName, "keep");
  EXPECT_TRUE(untouched.Disabled);

  apidef::GoPluginMeta classic;
  classic.Disabled = true;
  classic.SymbolName = "sym";
  classic.PluginPath = "pp";
  // Only the first entry is overwritten, its old name n1 included; an empty list does not grow.
  plugins.Fill(classic);
  EXPECT_EQ(JSON(plugins[0]), R"({"enabled":false,"functionName":"sym","path":"pp"})");
  EXPECT_EQ(plugins[1].FunctionName, "f2");
  EndpointPostPlugins empty;
  empty.Fill(classic);
  EXPECT_TRUE(empty.empty());
}

TEST(OperationFeatures, NegatedSwitchesBothWays) {
  apidef::CircuitBreakerMeta cb;
  cb.DisableHalfOpenState = true;
  cb.ThresholdPercent = 0.25;
  cb.Samples = 4;
  cb.ReturnToServiceAfter = 9;
  CircuitBreaker breaker;
  breaker.Fill(cb);
  EXPECT_EQ(
      JSON(breaker),
      R"({"enabled":true,"threshold":0.25,"sampleSize":4,"coolDownPeriod":9,"halfOpenStateEnabled":false})");
  apidef::CircuitBreakerMeta cbBack;
  breaker.ExtractTo(&cbBack);
  // The whole entry can be compared as JSON because the source sets only fields that the breaker
  // carries.
  EXPECT_EQ(JSON(cbBack), JSON(cb));

  apidef::EndPointMeta ep;
  ep.Disabled = true;
  ep.IgnoreCase = true;
  ep.Path = "/p";
  Allowance allow;
  allow.Fill(ep);
  EXPECT_EQ(JSON(allow), R"({"enabled":false,"ignoreCase":true})");
  apidef::EndPointMeta epBack;
  epBack.Path = "/keep";
  allow.ExtractTo(&epBack);
  EXPECT_TRUE(epBack.Disabled);
  EXPECT_EQ(epBack.Path, "/keep");

  apidef::RequestSizeMeta size;
  size.SizeLimit = 10;
  RequestSizeLimit limit;
  limit.Fill(size);
  EXPECT_EQ(JSON(limit), R"({"enabled":true,"value":10})");

  apidef::TrackEndpointMeta track;
  track.Disabled = true;
  TrackEndpoint t;
  t.Fill(track);
  EXPECT_FALSE(t.Enabled);

  apidef::MethodTransformMeta mt;
  mt.ToMethod = "PUT";
  TransformRequestMethod method;
  method.Fill(mt);
  EXPECT_EQ(JSON(method), R"({"enabled":true,"toMethod":"PUT"})");

  apidef::RateLimitMeta rl;
  rl.Rate = 2.9;
  rl.Per = 1.5;
  rl.Path = "/x";
  RateLimitEndpoint rate;
  rate.Fill(rl);
  // Fractions are cut off, not rounded: 2.9 becomes 2 and 1.5 seconds become "1s", so the way back
  // gives 1 and not 1.5.
  EXPECT_EQ(JSON(rate), R"({"enabled":true,"rate":2,"per":"1s"})");
  apidef::RateLimitMeta rlBack;
  rate.ExtractTo(&rlBack);
  EXPECT_EQ(rlBack.Per, 1);
  EXPECT_EQ(rlBack.Path, "");
}

TEST(Operation, GoldenAndURLRewriteExtraction) {
  apidef::ExtendedPathsSet ep;
  Operation none;
  // With no rewrite block nothing is appended and the list stays nil.
  none.extractURLRewriteTo(&ep, "/a", "GET");
  EXPECT_TRUE(ep.URLRewrite.IsNil());
  Operation disabled;
  // The block is present but never switched on; it still yields an entry, marked Disabled.
  disabled.URLRewrite.Allocate().Pattern = "x";
  disabled.extractURLRewriteTo(&ep, "/a", "GET");
  ASSERT_EQ(ep.URLRewrite.size(), 1u);
  EXPECT_TRUE(ep.URLRewrite[0].Disabled);
  EXPECT_EQ(ep.URLRewrite[0].Path, "/a");
  EXPECT_EQ(ep.URLRewrite[0].Method, "GET");
  EXPECT_EQ(ep.URLRewrite[0].MatchPattern, "x");
}

}  // namespace
}  // namespace norq::gateway::apidef::oas
