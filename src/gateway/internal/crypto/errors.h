// The typed errors of the gateway's crypto package.
//
// Thread-safety: made during static initialisation, only read afterwards.
#pragma once

#include "gateway/log/level.h"
#include "gateway/pkg/errpack/error.h"

namespace norq::gateway::internal::crypto {

inline const pkg::errpack::Error ErrTlsRequired = pkg::errpack::New(
    "Client TLS certificate is required", {pkg::errpack::WithType(pkg::errpack::TypeDomain),
                                           pkg::errpack::WithLogLevel(log::Level::kInfo)});

}  // namespace norq::gateway::internal::crypto
