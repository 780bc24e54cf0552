// Test support: a handler that answers with its own name, so a test can
// tell which route served a request.
//
// Thread-safety: the handler holds only its name.
#pragma once

#include <string>

#include "httphandler/handler.h"

namespace norq::adminhttp::testing {

inline httphandler::Handler Named(std::string name) {
  return [name](const httphandler::Request&) {
    httphandler::Response r;
    r.body = name;
    return r;
  };
}

}  // namespace norq::adminhttp::testing
