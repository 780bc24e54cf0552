/*
 * Hands text to write(2) piece by piece, dropping what was written each time; an error other than
 * EINTR abandons the rest without a report.
 */
#include "base/stderr.h"

#include <unistd.h>

#include <cerrno>

namespace norq::base {

void WriteToStderr(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace norq::base
