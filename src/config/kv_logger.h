// kvLogger: the secret-reference layer's logger interface over the process
// logger, so that what the store registry reports while it builds stores
// lands in the service's own log.
//
// Thread-safety: stateless beyond the logger reference; the process logger
// serialises lines, so the registry's parallel build tasks may report at
// once.
#pragma once

#include "kv/logger.h"
#include "logger/logger.h"

namespace norq::config {

class kvLogger final : public kv::Logger {
 public:
  // log must outlive this adapter (the process logger does).
  explicit kvLogger(const logger::Logger& log) : log_(log) {}

  void Debug(const std::string& msg, const kv::LogFields& fields) override;
  void Error(const std::string& msg, const kv::LogFields& fields) override;
  void Warn(const std::string& msg, const kv::LogFields& fields) override;

 private:
  void Write(logger::Level level, const std::string& msg, const kv::LogFields& fields) const;

  const logger::Logger& log_;
};

}  // namespace norq::config
