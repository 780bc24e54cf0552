// HexSHA256 for packages outside the gateway: the identifier form of
// certificates and keys, the SHA-256 digest as 64 lower-case hexadecimal
// digits.
//
// Thread-safety: a pure function, safe from any thread.
#pragma once

#include "gateway/internal/crypto/hex_sha256.h"

namespace norq::gateway::certs {

using internal::crypto::HexSHA256;

}  // namespace norq::gateway::certs
