/*
 * Exercises the conversion of event handlers between the flat JSON of the gateway extension, the
 * list in memory and the classic Events map keyed by trigger. Entry builds classic entries from
 * JSON text; Fill and ExtractTo are then checked one at a time and once in sequence. Most checks
 * compare whole JSON texts, so a change in key order, left-out keys or list order fails them. The
 * last test covers the header list that webhooks use.
 */
#include "gateway/apidef/oas/event.h"

#include <gtest/gtest.h>

#include "encoding/json/decode.h"
#include "gateway/apidef/oas/testing_full_server.h"
#include "gateway/apidef/testing_golden.h"

namespace norq::gateway::apidef::oas {
namespace {

using apidef::testing::ExpectGolden;
using apidef::testing::JSON;
using apidef::testing::ReadTestdata;
using reflect::Dynamic;

// Nanoseconds in a second, the unit in which durations are built and compared here.
constexpr int64_t kSecond = 1000000000;

apidef::EventHandlerTriggerConfig Entry(const char* handler, const char* meta_json) {
  apidef::EventHandlerTriggerConfig e;
  e.Handler = handler;
  // Unmarshal returns an error that tests true on failure, so EXPECT_FALSE asks for success. A bad
  // text marks the test as failed, but the entry is still returned.
  EXPECT_FALSE(encoding::json::Unmarshal(meta_json, &e.HandlerMeta));
  return e;
}

TEST(EventHandlerJSON, FlatObjectByKindMatchesGoAndReadsBack) {
  ExpectGolden(testing::FullEventHandlers(), "event_handlers_full.json");
  // Reading keeps only the keys of the handler's kind: the "other" handler
  // loses the log prefix it was given.
  EventHandlers back;
  ASSERT_FALSE(encoding::json::Unmarshal(ReadTestdata("event_handlers_full.json"), &back));
  // An ASSERT, because the lines below index up to element 4.
  ASSERT_EQ(back.size(), 5u);
  EXPECT_EQ(back[0].Webhook.CoolDownPeriod.Nanoseconds(), 90 * kSecond);
  EXPECT_EQ(JSON(back[0].Webhook.Headers),
            R"([{"name":"X-A","value":"1"},{"name":"X-B","value":"2"}])");
  EXPECT_EQ(back[2].JSVMEvent.Path, "handlers/trip.js");
  EXPECT_EQ(back[4].LogEvent.LogPrefix, "");
  // Encoding what was read gives the golden text again, so reading lost nothing that the text
  // holds.
  EXPECT_EQ(JSON(back), ReadTestdata("event_handlers_full.json"));

  EventHandler log;
  log.Enabled = true;
  log.Trigger = "AuthFailure";
  log.Kind = "log";
  log.LogEvent.LogPrefix = "p";
  // Keys come out in alphabetical order, and the unset id and name are left out rather than
  // written as empty texts.
  EXPECT_EQ(JSON(log), R"({"enabled":true,"logPrefix":"p","trigger":"AuthFailure","type":"log"})");
}

TEST(EventHandlerJSON, ReadingErrorLeavesTheHandler) {
  EventHandler h;
  h.Kind = "log";
  h.LogEvent.LogPrefix = "kept";
  // The cooldown must be a duration text such as "30s"; a bare number is refused.
  EXPECT_TRUE(h.UnmarshalJSON(R"({"type":"webhook","cooldownPeriod":30})"));
  EXPECT_TRUE(h.UnmarshalJSON(R"({"type":"log","enabled":"yes"})"));
  // The first text named another kind and the second a valid one with a bad flag. Neither may
  // leave a half-read handler behind, so both old values must still be there.
  EXPECT_EQ(h.LogEvent.LogPrefix, "kept");
  EXPECT_EQ(h.Kind, "log");
}

// Five classic entries go in and three handlers come out: the "cp_dynamic_handler" has no kind in
// the list, and the last webhook is skipped because its event_timeout is not a number. A missing
// "disabled" key reads as enabled, 30 seconds become "30s", headers are sorted by name, and a log
// handler takes its prefix "p" as its name as well.
TEST(EventHandlersFill, ClassicHandlersOfEachKind) {
  apidef::APIDefinition api;
  api.EventHandlers.Events["QuotaExceeded"] = {
      Entry("eh_web_hook_handler",
            R"({"disabled":false,"id":"i","name":"n","method":"POST","target_path":"https://t",)"
            R"("template_path":"b.json","header_map":{"b":"2","a":"1"},"event_timeout":30})"),
      Entry("eh_log_handler", R"({"disabled":true,"prefix":"p"})"),
      Entry("eh_dynamic_handler", R"({"id":"j","name":"fn","path":"x.js"})"),
      Entry("cp_dynamic_handler", R"({"name":"other"})"),
      Entry("eh_web_hook_handler", R"({"event_timeout":"not a number"})"),
  };
  EventHandlers list;
  list.Fill(api);
  EXPECT_EQ(
      JSON(list),
      R"([{"bodyTemplate":"b.json","cooldownPeriod":"30s","enabled":true,"headers":[{"name":"a","value":"1"},)"
      R"({"name":"b","value":"2"}],"id":"i","method":"POST","name":"n","trigger":"QuotaExceeded","type":"webhook","url":"https://t"},)"
      R"({"enabled":false,"logPrefix":"p","name":"p","trigger":"QuotaExceeded","type":"log"},)"
      R"({"enabled":true,"functionName":"fn","id":"j","name":"fn","path":"x.js","trigger":"QuotaExceeded","type":"custom"}])");

  // A definition without events still gives a list that is empty, not nil.
  EventHandlers none;
  none.Fill(apidef::APIDefinition());
  EXPECT_FALSE(none.IsNil());
  EXPECT_TRUE(none.empty());
}

TEST(EventHandlersExtractTo, ReplacesTheThreeKindsAndKeepsOthers) {
  apidef::APIDefinition api;
  api.EventHandlers.Events["A"] = {Entry("cp_dynamic_handler", R"({"name":"keep"})"),
                                   Entry("eh_web_hook_handler", R"({"id":"old"})")};
  api.EventHandlers.Events["B"] = {Entry("eh_log_handler", R"({"prefix":"gone"})")};
  // Even an empty list clears the webhook, log and custom entries. Trigger A keeps its foreign
  // handler, while B disappears because its only entry was removed.
  EventHandlers().ExtractTo(&api);
  EXPECT_EQ(
      JSON(api.EventHandlers),
      R"({"events":{"A":[{"handler_name":"cp_dynamic_handler","handler_meta":{"name":"keep"}}]}})");

  EventHandler hook;
  hook.Enabled = true;
  hook.Trigger = "B";
  hook.Kind = "webhook";
  // 90.9 seconds: the classic event_timeout holds whole seconds and the fraction is cut, giving
  // 90.
  hook.Webhook.CoolDownPeriod = ReadableDuration(90 * kSecond + 900000000);
  // The classic form is a map, so of two headers named "h" the later value "2" remains.
  hook.Webhook.Headers = {{"h", "1"}, {"h", "2"}};
  EventHandler js;
  js.Trigger = "B";
  js.Kind = "custom";
  js.ID = "j";
  js.Name = "dropped";
  js.JSVMEvent = {"fn", "x.js"};
  EventHandler other;
  other.Trigger = "B";
  // A handler of an unknown kind produces no classic entry, so three handlers give two entries.
  other.Kind = "unknown";
  EventHandlers({hook, js, other}).ExtractTo(&api);
  EXPECT_EQ(
      JSON(api.EventHandlers.Events["B"]),
      R"([{"handler_name":"eh_web_hook_handler","handler_meta":{"disabled":false,"event_timeout":90,)"
      R"("header_map":{"h":"2"},"id":"","method":"","name":"","target_path":"","template_path":""}},)"
      R"({"handler_name":"eh_dynamic_handler","handler_meta":{"disabled":true,"id":"j","name":"fn","path":"x.js"}}])");
  EXPECT_EQ(api.EventHandlers.Events["A"].size(), 1u);
}

TEST(EventHandlersRoundTrip, WebhookThroughExtension) {
  apidef::APIDefinition api;
  // The entry spells out every key that ExtractTo writes for a webhook, the empty template_path
  // included; leaving one out would make the two texts differ.
  api.EventHandlers.Events["E"] = {Entry(
      "eh_web_hook_handler",
      R"({"disabled":false,"id":"i","name":"n","method":"PUT","target_path":"u","template_path":"",)"
      R"("header_map":{"b":"2","a":"1"},"event_timeout":30})")};
  const std::string before = JSON(api.EventHandlers);
  EventHandlers list;
  list.Fill(api);
  apidef::APIDefinition out;
  list.ExtractTo(&out);
  EXPECT_EQ(JSON(out.EventHandlers), before);
}

TEST(Headers, NewHeadersSortsAndMapKeepsTheLast) {
  EXPECT_EQ(JSON(NewHeaders({})), "[]");
  EXPECT_EQ(JSON(NewHeaders({{"b", "2"}, {"a", "1"}})),
            R"([{"name":"a","value":"1"},{"name":"b","value":"2"}])");
  Headers h;
  // A list that was never given a header still yields a map that is not nil.
  EXPECT_FALSE(h.Map().IsNil());
  h.Add("x", "1");
  h.Add("x", "2");
  EXPECT_EQ(JSON(h.Map()), R"({"x":"2"})");
}

}  // namespace
}  // namespace norq::gateway::apidef::oas
