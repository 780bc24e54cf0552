// The PEM certificate-and-key loader that the MongoDB drivers use for the
// client certificate of a TLS connection.
//
// Thread-safety: reentrant.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "persistent/internal/helper/tls_config.h"

namespace norq::persistent::internal::helper {

// Reads path and loads it with LoadCertificateAndKey; a read error gives
// "failure reading certificate file: <cause>".
base::Error LoadCertificateAndKeyFromFile(const std::string& path, Certificate* out);

// Takes the PEM blocks of data in order: "CERTIFICATE" blocks form the
// chain (not parsed here), any other block is a private key (PKCS #1 RSA,
// PKCS #8 RSA or ECDSA, or SEC 1 EC; the last key wins). Errors: "no
// certificate found", "no private key found", "failed to parse private
// key", "found unknown private key type in PKCS#8 wrapping".
base::Error LoadCertificateAndKey(std::string_view data, Certificate* out);

}  // namespace norq::persistent::internal::helper
