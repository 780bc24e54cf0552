// Private keys in DER: the PKCS #1 RSA, PKCS #8 and SEC 1 EC forms that
// certificate files hold, read in the order Go's TLS package tries them.
//
// Thread-safety: pure functions, safe from any thread.
#pragma once

#include <openssl/types.h>

#include <memory>
#include <string_view>

#include "base/error.h"

namespace norq::gateway::certs {

inline constexpr std::string_view kErrUnknownPKCS8KeyType =
    "tls: found unknown private key type in PKCS#8 wrapping";
inline constexpr std::string_view kErrParsePrivateKey = "tls: failed to parse private key";

// PKCS #1 RSA; else PKCS #8 holding an RSA or ECDSA key (any other key in
// PKCS #8 fails with kErrUnknownPKCS8KeyType and the EC form is not tried);
// else SEC 1 EC; else kErrParsePrivateKey.
base::Error parsePrivateKey(std::string_view der, std::shared_ptr<EVP_PKEY>* key);

// Whether der is a private key in the PKCS #1 RSA, PKCS #8 (of any
// algorithm) or SEC 1 EC form, with nothing after it.
bool IsPrivateKeyDER(std::string_view der);

}  // namespace norq::gateway::certs
