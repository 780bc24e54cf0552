/*
 * Loads a whole file in binary into the caller's string, which is emptied first and so stays empty
 * when the open fails.
 */
#include "base/read_file.h"

#include <cerrno>
#include <fstream>
#include <sstream>

#include "base/errno_text.h"

namespace norq::base {

Error ReadFile(const std::string& path, std::string* out) {
  out->clear();
  // Reset so that an older errno is not reported as the cause.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return New("open " + path + ": " + ErrnoText(errno ? errno : ENOENT));
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return New("read " + path + ": " + ErrnoText(errno ? errno : EIO));
  *out = buf.str();
  return {};
}

}  // namespace norq::base
