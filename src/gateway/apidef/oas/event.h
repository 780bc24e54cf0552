// Event handlers of the gateway extension (key "eventHandlers" of the
// server section): one entry per handler, of kind "webhook", "custom" (a
// script function) or "log", and their conversion to and from the classic
// EventHandlers.Events map.
//
// An EventHandler is written as one flat JSON object whose keys are in
// byte order: the base keys and those of its kind's record, so a handler
// of another kind carries the base keys only. Reading takes the base keys,
// then reads the same object again into the fields of the kind it names.
//
// Thread-safety: plain values; conversions write only their target.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "gateway/apidef/api_definition.h"
#include "gateway/apidef/oas/header.h"
#include "gateway/apidef/readable_duration.h"
#include "gateway/internal/event/event.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef::oas {

// Handler kinds and the classic handler names they convert to.
inline constexpr std::string_view kWebhookKind = "webhook";
inline constexpr std::string_view kJSVMKind = "custom";
inline constexpr std::string_view kLogKind = "log";
inline constexpr std::string_view kWebHookHandler = "eh_web_hook_handler";
inline constexpr std::string_view kJSVMHandler = "eh_dynamic_handler";
inline constexpr std::string_view kLogHandler = "eh_log_handler";

struct WebhookEvent {
  std::string URL;
  std::string Method;
  apidef::ReadableDuration CoolDownPeriod;
  std::string BodyTemplate;
  oas::Headers Headers;
};
NORQ_RECORD(WebhookEvent, "oas", (URL, R"(bson:"url" json:"url")"),
            (Method, R"(bson:"method" json:"method")"),
            (CoolDownPeriod, R"(bson:"cooldownPeriod" json:"cooldownPeriod")"),
            (BodyTemplate, R"(bson:"bodyTemplate,omitempty" json:"bodyTemplate,omitempty")"),
            (Headers, R"(bson:"headers,omitempty" json:"headers,omitempty")"));
NORQ_RECORD_EXTERN(WebhookEvent)

struct JSVMEvent {
  std::string FunctionName;
  std::string Path;
};
NORQ_RECORD(JSVMEvent, "oas", (FunctionName, R"(bson:"functionName" json:"functionName")"),
            (Path, R"(bson:"path" json:"path")"));
NORQ_RECORD_EXTERN(JSVMEvent)

struct LogEvent {
  std::string LogPrefix;
};
NORQ_RECORD(LogEvent, "oas", (LogPrefix, R"(bson:"logPrefix" json:"logPrefix")"));
NORQ_RECORD_EXTERN(LogEvent)

struct EventHandler {
  bool Enabled = false;
  internal::event::Event Trigger;
  std::string Kind;
  std::string ID;
  std::string Name;
  WebhookEvent Webhook;
  oas::JSVMEvent JSVMEvent;
  oas::LogEvent LogEvent;

  // The flat object described above; the writer's error unchanged.
  base::Error MarshalJSON(std::string* out) const;
  // Replaces the whole handler; on error the handler is left as it was.
  base::Error UnmarshalJSON(std::string_view data);

  // The handler as classic settings.
  void GetWebhookConf(apidef::WebHookHandlerConf* out) const;
  apidef::JSVMEventHandlerConf GetJSVMEventHandlerConf() const;
  apidef::LogEventHandlerConf GetLogEventHandlerConf() const;
};
NORQ_RECORD(EventHandler, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (Trigger, R"(bson:"trigger" json:"trigger")"), (Kind, R"(bson:"type" json:"type")"),
            (ID, R"(bson:"id,omitempty" json:"id,omitempty")"),
            (Name, R"(bson:"name,omitempty" json:"name,omitempty")"),
            (Webhook, R"(bson:"-" json:"-")"), (JSVMEvent, R"(bson:"-" json:"-")"),
            (LogEvent, R"(bson:"-" json:"-")"));
NORQ_RECORD_EXTERN(EventHandler)

struct EventHandlers : reflect::Slice<EventHandler> {
  using reflect::Slice<EventHandler>::Slice;

  // Replaces the list with the classic handlers of the three kinds (events
  // in key order, each event's handlers in list order); an empty list when
  // there are none. Settings that cannot be read skip their handler.
  void Fill(const apidef::APIDefinition& api);
  // Replaces the classic handlers of the three kinds with this list;
  // handlers of other kinds stay, and events left with none go.
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_NAMED(EventHandlers, "oas", "EventHandlers");

}  // namespace norq::gateway::apidef::oas
