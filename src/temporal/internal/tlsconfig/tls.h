// The client TLS settings of a Redis connection, loaded from the files that
// the TLS record names.
//
// Thread-safety: pure functions (they read files).
#pragma once

#include <cstdint>

#include "base/error.h"
#include "redis/tls_config.h"
#include "temporal/model/redis_options.h"

namespace norq::temporal::internal::tlsconfig {

// Protocol codes of the version names.
inline constexpr uint16_t kVersionTLS10 = 0x0301;
inline constexpr uint16_t kVersionTLS11 = 0x0302;
inline constexpr uint16_t kVersionTLS12 = 0x0303;
inline constexpr uint16_t kVersionTLS13 = 0x0304;

// The client configuration: skip-verify as given, the client certificate
// when both files are named, the CA file's certificates as the only roots
// when one is named, and the versions.
base::Error HandleTLS(const model::TLS& tls, redis::TLSConfig* out);

// The minimum and maximum versions ("1.2" and "1.3" when empty).
base::Error HandleTLSVersion(const model::TLS& tls, uint16_t* min_version, uint16_t* max_version);

}  // namespace norq::temporal::internal::tlsconfig
