// Where the registry reports what it skipped or could not do, and the
// default that discards everything.
//
// Thread-safety: implementations must accept calls from several build tasks
// at once. NoopLogger is stateless.
#pragma once

#include <map>
#include <string>

namespace norq::kv {

// Field values are texts; an error field holds the error's message.
using LogFields = std::map<std::string, std::string>;

class Logger {
 public:
  virtual ~Logger() = default;
  virtual void Debug(const std::string& msg, const LogFields& fields) = 0;
  virtual void Error(const std::string& msg, const LogFields& fields) = 0;
  virtual void Warn(const std::string& msg, const LogFields& fields) = 0;
};

class NoopLogger final : public Logger {
 public:
  void Debug(const std::string&, const LogFields&) override {}
  void Error(const std::string&, const LogFields&) override {}
  void Warn(const std::string&, const LogFields&) override {}
};

}  // namespace norq::kv
