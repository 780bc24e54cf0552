/*
 * Cuts a key down to its last bytes for display, or passes it through whole when the caller's flag
 * asks for that.
 */
#include "logger/mask.h"

namespace norq::logger {

namespace {
constexpr size_t kShownTail = 4;
}  // namespace

std::string MaskKey(std::string_view key) {
  if (key.size() <= kShownTail) return "--";
  std::string shown = "****";
  shown += key.substr(key.size() - kShownTail);
  return shown;
}

std::string ShownKey(std::string_view key, bool enable_key_logging) {
  return enable_key_logging ? std::string(key) : MaskKey(key);
}

}  // namespace norq::logger
