// ReadFile: Go's os.ReadFile, with its error texts ("open <path>: no such
// file or directory"), for the certificate loaders.
//
// Thread-safety: reentrant.
#pragma once

#include <string>

#include "base/error.h"

namespace norq::persistent::internal::helper {

base::Error ReadFile(const std::string& path, std::string* out);

}  // namespace norq::persistent::internal::helper
