#include "persistent/internal/helper/read_file.h"

#include <cerrno>
#include <fstream>
#include <sstream>

#include "base/errno_text.h"

namespace norq::persistent::internal::helper {

base::Error ReadFile(const std::string& path, std::string* out) {
  out->clear();
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::New("open " + path + ": " + base::ErrnoText(errno ? errno : ENOENT));
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return base::New("read " + path + ": " + base::ErrnoText(errno ? errno : EIO));
  *out = buf.str();
  return {};
}

}  // namespace norq::persistent::internal::helper
