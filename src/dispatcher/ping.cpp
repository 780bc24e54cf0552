/*
 * Answers without touching storage or asking who calls.
 */
#include "dispatcher/ping.h"

#include "dispatcher/log.h"

namespace norq::dispatcher {

bool Ping() {
  log.Debug(kPingMessage);
  return true;
}

}  // namespace norq::dispatcher
