// Getenv: an environment variable's value, as Go's os.Getenv gives it.
//
// Thread-safety: safe while nothing changes the environment.
#pragma once

#include <cstdlib>
#include <string>

namespace norq::base {

// The value of the variable name, or "" when it is not set.
inline std::string Getenv(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace norq::base
