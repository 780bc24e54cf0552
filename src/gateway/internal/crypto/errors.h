// The typed errors of the gateway's crypto package.
//
// Thread-safety: made during static initialisation, only read afterwards.
#pragma once

#include "gateway/pkg/errpack/error.h"
#include "logger/level.h"

namespace norq::gateway::internal::crypto {

inline const pkg::errpack::Error ErrTlsRequired = pkg::errpack::New(
    "Client TLS certificate is required", {pkg::errpack::WithType(pkg::errpack::TypeDomain),
                                           pkg::errpack::WithLogLevel(logger::Level::kInfo)});

}  // namespace norq::gateway::internal::crypto
