/*
 * Init ignores its settings and prepares the prefixed log entry that WriteData then uses; neither
 * call returns an error, and the records themselves are dropped.
 */
#include "analytics/ulvos/exporters/dummy.h"

#include "analytics/logger/log.h"

namespace norq::analytics::ulvos::exporters {

base::Error DummyUlvo::Init(const reflect::Dynamic&) {
  log_ = analytics::logger::Log().WithField("prefix", "dummy-ulvo");
  log_.Info("Dummy Initialized");
  return {};
}

base::Error DummyUlvo::WriteData(const base::Context&, const Batch& records) {
  log_.Info("Writing " + std::to_string(records.size()) + " records");
  return {};
}

}  // namespace norq::analytics::ulvos::exporters
