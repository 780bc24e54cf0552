// ReadFile: Go's os.ReadFile, with its error texts ("open <path>: no such
// file or directory"), for the certificate loaders and the configuration
// viewer's source file.
//
// Thread-safety: reentrant.
#pragma once

#include <string>

#include "base/error.h"

namespace norq::base {

Error ReadFile(const std::string& path, std::string* out);

}  // namespace norq::base
