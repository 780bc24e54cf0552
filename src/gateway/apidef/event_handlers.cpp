/*
 * Fills the typed handler settings from free-form values; the three Scan methods share one
 * template that goes through Cast.
 */
#include "gateway/apidef/event_handlers.h"

#include <utility>

#include "gateway/apidef/cast.h"

namespace norq::gateway::apidef {

NORQ_RECORD_INSTANCE(EventHandlerTriggerConfig)
NORQ_RECORD_INSTANCE(EventHandlerMetaConfig)
NORQ_RECORD_INSTANCE(WebHookHandlerConf)
NORQ_RECORD_INSTANCE(JSVMEventHandlerConf)
NORQ_RECORD_INSTANCE(LogEventHandlerConf)

namespace {

template <class T>
base::Error ScanInto(const reflect::Dynamic& in, T* record) {
  auto [out, err] = Cast<T>(in);
  // Cast builds a separate T, so returning here leaves the record untouched, and the move below
  // replaces all its fields at once.
  if (err) return err;
  *record = std::move(*out);
  return {};
}

}  // namespace

base::Error WebHookHandlerConf::Scan(const reflect::Dynamic& in) { return ScanInto(in, this); }

base::Error JSVMEventHandlerConf::Scan(const reflect::Dynamic& in) { return ScanInto(in, this); }

base::Error LogEventHandlerConf::Scan(const reflect::Dynamic& in) { return ScanInto(in, this); }

}  // namespace norq::gateway::apidef
