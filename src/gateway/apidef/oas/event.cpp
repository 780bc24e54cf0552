/*
 * Converts event handlers between three forms: the extension's list, the flat JSON object of each
 * entry, and the classic map from event to handler entries. Kind selects which of the nested
 * records Webhook, JSVMEvent and LogEvent is read or written. Fill turns classic settings maps
 * into typed records by scanning them; ExtractTo goes the other way by passing the records through
 * JSON. Both treat only the three handler names of isConvertedHandler as theirs.
 */
#include "gateway/apidef/oas/event.h"

#include <utility>

#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "gateway/apidef/oas/duration_seconds.h"
#include "gateway/apidef/oas/oas_frame.h"
#include "reflect/dynamic.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(WebhookEvent)
NORQ_RECORD_INSTANCE(JSVMEvent)
NORQ_RECORD_INSTANCE(LogEvent)
NORQ_RECORD_INSTANCE(EventHandler)

namespace {

using Object = reflect::Dynamic::Object;

// The keys every handler carries, whatever its kind.
struct EventHandlerBase {
  bool Enabled = false;
  internal::event::Event Trigger;
  std::string Kind;
  std::string ID;
  std::string Name;
};
NORQ_RECORD(EventHandlerBase, "oas", (Enabled, R"(json:"enabled")"), (Trigger, R"(json:"trigger")"),
            (Kind, R"(json:"type")"), (ID, R"(json:"id,omitempty")"),
            (Name, R"(json:"name,omitempty")"));

// Writes v and reads it back as a generic map, merged into *into.
template <class T>
base::Error mergeAsMap(const T& v, Object* into) {
  std::string text;
  if (auto err = encoding::json::Marshal(v, &text)) return err;
  Object part;
  if (auto err = encoding::json::Unmarshal(text, &part)) return err;
  // A key already in *into is overwritten, so the part merged last wins.
  for (auto& [key, value] : part) (*into)[key] = std::move(value);
  return {};
}

// The classic settings record as the generic map a handler entry holds
// (numbers as floating-point values, as a generic reading gives them).
template <class T>
base::Error settingsMap(const T& conf, reflect::Map<std::string, reflect::Dynamic>* out) {
  std::string text;
  if (auto err = encoding::json::Marshal(conf, &text)) return err;
  // Read into a local map first, so *out is untouched when either step fails.
  reflect::Map<std::string, reflect::Dynamic> m;
  if (auto err = encoding::json::Unmarshal(text, &m)) return err;
  *out = std::move(m);
  return {};
}

// Must list the same handler names that Fill converts. A name missing here would survive
// ExtractTo's clean-up and then be added a second time.
bool isConvertedHandler(std::string_view name) {
  return name == kWebHookHandler || name == kJSVMHandler || name == kLogHandler;
}

}  // namespace

// Collects the base keys and the kind's keys in one generic map and writes that. A log handler
// without ID and name gives the keys enabled, logPrefix, trigger and type.
base::Error EventHandler::MarshalJSON(std::string* out) const {
  Object m = Object::Empty();
  if (auto err = mergeAsMap(EventHandlerBase{Enabled, Trigger, Kind, ID, Name}, &m)) return err;
  // Stays without an error for an unknown kind, which is then written with its base keys alone.
  base::Error err;
  if (Kind == kWebhookKind) {
    err = mergeAsMap(Webhook, &m);
  } else if (Kind == kJSVMKind) {
    err = mergeAsMap(JSVMEvent, &m);
  } else if (Kind == kLogKind) {
    err = mergeAsMap(LogEvent, &m);
  }
  if (err) return err;
  return encoding::json::Marshal(m, out);
}

base::Error EventHandler::UnmarshalJSON(std::string_view data) {
  EventHandlerBase base;
  if (auto err = encoding::json::Unmarshal(data, &base)) return err;
  // Starts from defaults and is moved into place at the end, so the fields of a kind held earlier
  // do not linger after a successful read.
  EventHandler fresh;
  fresh.Enabled = base.Enabled;
  fresh.Trigger = std::move(base.Trigger);
  fresh.Kind = std::move(base.Kind);
  fresh.ID = std::move(base.ID);
  fresh.Name = std::move(base.Name);
  base::Error err;
  if (fresh.Kind == kWebhookKind) {
    err = encoding::json::Unmarshal(data, &fresh.Webhook);
  } else if (fresh.Kind == kJSVMKind) {
    err = encoding::json::Unmarshal(data, &fresh.JSVMEvent);
  } else if (fresh.Kind == kLogKind) {
    err = encoding::json::Unmarshal(data, &fresh.LogEvent);
  }
  if (err) return err;
  *this = std::move(fresh);
  return {};
}

// Does not look at Kind; the caller must have chosen this form. The same holds for the two getters
// below.
void EventHandler::GetWebhookConf(apidef::WebHookHandlerConf* out) const {
  out->Disabled = !Enabled;
  out->ID = ID;
  out->Name = Name;
  out->Method = Webhook.Method;
  out->TargetPath = Webhook.URL;
  out->TemplatePath = Webhook.BodyTemplate;
  out->HeaderList = Webhook.Headers.Map();
  // The classic timeout counts whole seconds, so a fraction of a second is lost.
  out->EventTimeout = int64_t(Webhook.CoolDownPeriod.Seconds());
}

// Name is not carried over, since the classic record has only the method name. After a round trip
// Fill sets Name to the function name.
apidef::JSVMEventHandlerConf EventHandler::GetJSVMEventHandlerConf() const {
  apidef::JSVMEventHandlerConf conf;
  conf.Disabled = !Enabled;
  conf.ID = ID;
  conf.MethodName = JSVMEvent.FunctionName;
  conf.Path = JSVMEvent.Path;
  return conf;
}

// Only the flag and the prefix are carried. After a round trip the ID is empty and Name equals the
// prefix.
apidef::LogEventHandlerConf EventHandler::GetLogEventHandlerConf() const {
  apidef::LogEventHandlerConf conf;
  conf.Disabled = !Enabled;
  conf.Prefix = LogEvent.LogPrefix;
  return conf;
}

void EventHandlers::Fill(const apidef::APIDefinition& api) {
  EventHandlers list;
  // Makes the result an empty list rather than a nil one when no handler is converted.
  list.MakeEmpty();
  for (const auto& [event, entries] : api.EventHandlers.Events) {
    for (const apidef::EventHandlerTriggerConfig& entry : entries) {
      const reflect::Dynamic meta = reflect::Dynamic::Of(entry.HandlerMeta);
      EventHandler h;
      h.Trigger = event;
      if (entry.Handler == kWebHookHandler) {
        apidef::WebHookHandlerConf conf;
        // Scan returns an error value, so a true result means the settings could not be read and
        // the handler is skipped.
        if (conf.Scan(meta)) continue;
        h.Kind = std::string(kWebhookKind);
        h.Enabled = !conf.Disabled;
        h.ID = conf.ID;
        h.Name = conf.Name;
        h.Webhook.URL = conf.TargetPath;
        h.Webhook.Method = conf.Method;
        h.Webhook.Headers = NewHeaders(conf.HeaderList);
        h.Webhook.BodyTemplate = conf.TemplatePath;
        // A value of 30 becomes a 30 s cooldown; values too large for nanoseconds are clamped by
        // the helper.
        h.Webhook.CoolDownPeriod = durationFromSeconds(conf.EventTimeout);
      } else if (entry.Handler == kJSVMHandler) {
        apidef::JSVMEventHandlerConf conf;
        if (conf.Scan(meta)) continue;
        h.Kind = std::string(kJSVMKind);
        h.Enabled = !conf.Disabled;
        h.ID = conf.ID;
        h.Name = conf.MethodName;
        h.JSVMEvent.FunctionName = conf.MethodName;
        h.JSVMEvent.Path = conf.Path;
      } else if (entry.Handler == kLogHandler) {
        apidef::LogEventHandlerConf conf;
        if (conf.Scan(meta)) continue;
        h.Kind = std::string(kLogKind);
        h.Enabled = !conf.Disabled;
        h.Name = conf.Prefix;
        h.LogEvent.LogPrefix = conf.Prefix;
      } else {
        // Handlers of other names have no form in the extension. They are left out here, and
        // ExtractTo keeps them on the classic side.
        continue;
      }
      list.push_back(std::move(h));
    }
  }
  *this = std::move(list);
}

void EventHandlers::ExtractTo(apidef::APIDefinition* api) const {
  using Events =
      reflect::Map<internal::event::Event, reflect::Slice<apidef::EventHandlerTriggerConfig>>;
  // First pass: keep only the handlers this list does not own. It must come before the appending
  // below, which would otherwise duplicate the old entries or have its new ones removed.
  Events kept = Events::Empty();
  for (const auto& [event, entries] : api->EventHandlers.Events) {
    reflect::Slice<apidef::EventHandlerTriggerConfig> others;
    for (const auto& entry : entries) {
      if (!isConvertedHandler(entry.Handler)) others.push_back(entry);
    }
    // An event left without handlers is dropped here, but comes back below if an entry of this
    // list triggers on it.
    if (!others.empty()) kept[event] = std::move(others);
  }
  api->EventHandlers.Events = std::move(kept);
  for (const EventHandler& h : *this) {
    apidef::EventHandlerTriggerConfig entry;
    base::Error err;
    if (h.Kind == kLogKind) {
      entry.Handler = std::string(kLogHandler);
      err = settingsMap(h.GetLogEventHandlerConf(), &entry.HandlerMeta);
    } else if (h.Kind == kJSVMKind) {
      entry.Handler = std::string(kJSVMHandler);
      err = settingsMap(h.GetJSVMEventHandlerConf(), &entry.HandlerMeta);
    } else if (h.Kind == kWebhookKind) {
      entry.Handler = std::string(kWebHookHandler);
      apidef::WebHookHandlerConf conf;
      h.GetWebhookConf(&conf);
      err = settingsMap(conf, &entry.HandlerMeta);
    } else {
      // An entry of unknown kind has no classic handler name and is passed over without a log
      // message.
      continue;
    }
    if (err) {
      log().WithError(err).Error("error converting event to map");
      // One failed conversion costs only its own handler; the remaining ones are still written.
      continue;
    }
    // Indexing creates the event's list when it is missing. New entries follow the kept ones, so
    // an event holding a log handler and a foreign one ends up with the foreign one first.
    api->EventHandlers.Events[h.Trigger].push_back(std::move(entry));
  }
}

}  // namespace norq::gateway::apidef::oas
