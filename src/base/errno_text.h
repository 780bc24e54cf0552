// ErrnoText: the text of an errno value as Go's syscall.Errno prints it,
// which is the C library's text with its first letter in lower case ("no
// such file or directory"), so that error texts built from system calls
// read as Go's do.
//
// Thread-safety: a pure function (strerror's buffer is not used).
#pragma once

#include <string>

namespace norq::base {

std::string ErrnoText(int err);

}  // namespace norq::base
