// A kv Logger that writes through the process-wide logger: each report
// becomes one line of the given entry, with the report's fields added.
//
// Thread-safety: Entry is immutable and the process logger serialises its
// lines, so the registry's build tasks may report at once.
#pragma once

#include "kv/logger.h"
#include "logger/entry.h"

namespace norq::kv {

class EntryLogger final : public Logger {
 public:
  explicit EntryLogger(logger::Entry base) : base_(std::move(base)) {}

  void Debug(const std::string& msg, const LogFields& fields) override;
  void Error(const std::string& msg, const LogFields& fields) override;
  void Warn(const std::string& msg, const LogFields& fields) override;

 private:
  logger::Entry With(const LogFields& fields) const;

  logger::Entry base_;
};

}  // namespace norq::kv
