#include "base/errno_text.h"

#include <cstring>

#include "base/ascii.h"

namespace norq::base {

std::string ErrnoText(int err) {
  char buf[256];
  // GNU strerror_r: the text, in buf or in a static string of its own.
  std::string text = strerror_r(err, buf, sizeof buf);
  if (!text.empty()) text[0] = ToLowerASCII(text[0]);
  return text;
}

}  // namespace norq::base
