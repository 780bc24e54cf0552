// The levelled logging calls shared by Logger and Entry.
//
// Debug/Info/Warn/Error/Fatal write the message as it is; the ...f forms
// format it first with Go's verbs (base::Sprintf), and only when the level
// is enabled, so disabled debug lines cost no formatting. A fatal entry is
// written and then ends the process with status 1 through the logger's
// exit function.
//
// Thread-safety: as the deriving class; both Logger and Entry are safe to
// use from any thread.
#pragma once

#include <string_view>

#include "base/gofmt.h"
#include "logger/level.h"

namespace norq::logger {

// D provides `bool IsLevelEnabled(Level) const` and
// `void Log(Level, std::string_view message) const`.
template <class D>
class LogMethods {
 public:
  void Debug(std::string_view msg) const { Self().Log(Level::kDebug, msg); }
  void Info(std::string_view msg) const { Self().Log(Level::kInfo, msg); }
  void Warn(std::string_view msg) const { Self().Log(Level::kWarn, msg); }
  void Error(std::string_view msg) const { Self().Log(Level::kError, msg); }
  void Fatal(std::string_view msg) const { Self().Log(Level::kFatal, msg); }

  template <class... A>
  void Debugf(std::string_view format, const A&... args) const {
    Logf(Level::kDebug, format, args...);
  }
  template <class... A>
  void Infof(std::string_view format, const A&... args) const {
    Logf(Level::kInfo, format, args...);
  }
  template <class... A>
  void Warnf(std::string_view format, const A&... args) const {
    Logf(Level::kWarn, format, args...);
  }
  template <class... A>
  void Errorf(std::string_view format, const A&... args) const {
    Logf(Level::kError, format, args...);
  }
  template <class... A>
  void Fatalf(std::string_view format, const A&... args) const {
    Logf(Level::kFatal, format, args...);
  }

 private:
  const D& Self() const { return static_cast<const D&>(*this); }

  template <class... A>
  void Logf(Level level, std::string_view format, const A&... args) const {
    if (level != Level::kFatal && !Self().IsLevelEnabled(level)) return;
    Self().Log(level, base::Sprintf(format, args...));
  }
};

}  // namespace norq::logger
