#include "base/errno_text.h"

#include <cstring>

namespace norq::base {

std::string ErrnoText(int err) {
  char buf[256];
  // GNU strerror_r: the text, in buf or in a static string of its own.
  std::string text = strerror_r(err, buf, sizeof buf);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = char(text[0] - 'A' + 'a');
  return text;
}

}  // namespace norq::base
