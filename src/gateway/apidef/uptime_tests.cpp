/*
 * Defines the record instances for the uptime-test settings and a helper that appends a check
 * command, keeping call order and any duplicates.
 */
#include "gateway/apidef/uptime_tests.h"

#include <utility>

namespace norq::gateway::apidef {

NORQ_RECORD_INSTANCE(CheckCommand)
NORQ_RECORD_INSTANCE(HostCheckObject)
NORQ_RECORD_INSTANCE(UptimeTestsConfig)
NORQ_RECORD_INSTANCE(UptimeTests)

void HostCheckObject::AddCommand(std::string name, std::string message) {
  CheckCommand c;
  c.Name = std::move(name);
  c.Message = std::move(message);
  Commands.push_back(std::move(c));
}

}  // namespace norq::gateway::apidef
