#include "persistent/internal/helper/read_file.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace norq::persistent::internal::helper {
namespace {

// Go prints the system's error texts starting in lower case.
std::string ErrnoText(int err) {
  std::string text = std::strerror(err);
  if (!text.empty()) text[0] = char(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

base::Error ReadFile(const std::string& path, std::string* out) {
  out->clear();
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::New("open " + path + ": " + ErrnoText(errno ? errno : ENOENT));
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return base::New("read " + path + ": " + ErrnoText(errno ? errno : EIO));
  *out = buf.str();
  return {};
}

}  // namespace norq::persistent::internal::helper
