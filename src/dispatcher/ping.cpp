#include "dispatcher/ping.h"

#include "logger/logger.h"

namespace norq::dispatcher {
namespace {

logger::Logger& log = logger::GetLogger();

}  // namespace

bool Ping() {
  log.Debug(kPingMessage);
  return true;
}

}  // namespace norq::dispatcher
