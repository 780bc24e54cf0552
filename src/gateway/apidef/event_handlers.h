// Event-handler settings of a definition (key "event_handlers"): which
// handlers each gateway event triggers, with the handler's free-form
// settings, and the typed views of those settings for the web-hook, script
// and log handlers.
//
// Thread-safety: plain values, written before they are shared.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "gateway/internal/event/event.h"
#include "reflect/describe.h"
#include "reflect/dynamic.h"

namespace norq::gateway::apidef {

struct EventHandlerTriggerConfig {
  internal::event::HandlerName Handler;
  reflect::Map<std::string, reflect::Dynamic> HandlerMeta;
};
NORQ_RECORD(EventHandlerTriggerConfig, "apidef",
            (Handler, R"(bson:"handler_name" json:"handler_name")"),
            (HandlerMeta, R"(bson:"handler_meta" json:"handler_meta")"));
NORQ_RECORD_EXTERN(EventHandlerTriggerConfig)

struct EventHandlerMetaConfig {
  reflect::Map<internal::event::Event, reflect::Slice<EventHandlerTriggerConfig>> Events;
};
NORQ_RECORD(EventHandlerMetaConfig, "apidef", (Events, R"(bson:"events" json:"events")"));
NORQ_RECORD_EXTERN(EventHandlerMetaConfig)

// The typed view of a web-hook handler's HandlerMeta.
struct WebHookHandlerConf {
  bool Disabled = false;
  std::string ID;
  std::string Name;
  std::string Method;
  std::string TargetPath;
  std::string TemplatePath;
  reflect::Map<std::string, std::string> HeaderList;
  int64_t EventTimeout = 0;

  // Replaces the whole record with Cast of in (fields missing from in become
  // empty); on error the record is left as it was.
  base::Error Scan(const reflect::Dynamic& in);
};
NORQ_RECORD(WebHookHandlerConf, "apidef", (Disabled, R"(bson:"disabled" json:"disabled")"),
            (ID, R"(bson:"id" json:"id")"), (Name, R"(bson:"name" json:"name")"),
            (Method, R"(bson:"method" json:"method")"),
            (TargetPath, R"(bson:"target_path" json:"target_path")"),
            (TemplatePath, R"(bson:"template_path" json:"template_path")"),
            (HeaderList, R"(bson:"header_map" json:"header_map")"),
            (EventTimeout, R"(bson:"event_timeout" json:"event_timeout")"));
NORQ_RECORD_EXTERN(WebHookHandlerConf)

// The typed view of a script handler's HandlerMeta.
struct JSVMEventHandlerConf {
  bool Disabled = false;
  std::string ID;
  std::string MethodName;
  std::string Path;

  // Replaces the whole record with Cast of in (fields missing from in become
  // empty); on error the record is left as it was.
  base::Error Scan(const reflect::Dynamic& in);
};
NORQ_RECORD(JSVMEventHandlerConf, "apidef", (Disabled, R"(bson:"disabled" json:"disabled")"),
            (ID, R"(bson:"id" json:"id")"), (MethodName, R"(bson:"name" json:"name")"),
            (Path, R"(bson:"path" json:"path")"));
NORQ_RECORD_EXTERN(JSVMEventHandlerConf)

// The typed view of a log handler's HandlerMeta.
struct LogEventHandlerConf {
  bool Disabled = false;
  std::string Prefix;

  // Replaces the whole record with Cast of in (fields missing from in become
  // empty); on error the record is left as it was.
  base::Error Scan(const reflect::Dynamic& in);
};
NORQ_RECORD(LogEventHandlerConf, "apidef", (Disabled, R"(bson:"disabled" json:"disabled")"),
            (Prefix, R"(bson:"prefix" json:"prefix")"));
NORQ_RECORD_EXTERN(LogEventHandlerConf)

}  // namespace norq::gateway::apidef
