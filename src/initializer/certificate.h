// Certificate: one TLS server certificate as the certificate loaders give
// it, the chain with the leaf first and the private key of the leaf.
//
// Thread-safety: a plain value; the OpenSSL objects it shares are only read
// once loaded, so copies may be used from any thread.
#pragma once

#include <openssl/types.h>

#include <memory>
#include <vector>

namespace norq::initializer {

struct Certificate {
  std::vector<std::shared_ptr<X509>> Chain;
  std::shared_ptr<EVP_PKEY> PrivateKey;
};

}  // namespace norq::initializer
