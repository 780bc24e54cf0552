// TLSCertificate and ParsePEMCertificate: a server certificate (chain,
// private key, parsed leaf) built from PEM text whose key may be encrypted
// with the shared secret, marked with its identifier.
//
// The identifier, HexSHA256 of the leaf's DER bytes, is put in front of the
// leaf's extension list as an extension without object identifier. It is
// the leaf's rather than the last block's, so that certificates issued
// under one root keep identifiers of their own.
//
// Thread-safety: ParsePEMCertificate is a pure function, safe from any
// thread. A TLSCertificate is a plain value; the OpenSSL objects it shares
// are only read once parsed, so copies may be used from any thread.
#pragma once

#include <openssl/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace norq::gateway::certs {

inline constexpr std::string_view kErrNoCertificateBlock = "Can't find CERTIFICATE block";
inline constexpr std::string_view kErrMalformedCertificate = "x509: malformed certificate";

struct Extension {
  // Dotted object identifier; empty for the identifier extension.
  std::string Id;
  bool Critical = false;
  std::string Value;
};

struct X509Certificate {
  std::shared_ptr<X509> Parsed;
  // The identifier extension first, then the certificate's own in order.
  std::vector<Extension> Extensions;
};

struct TLSCertificate {
  // The DER bytes of the chain, leaf first, in order of appearance.
  std::vector<std::string> Certificate;
  // RSA or ECDSA; null when the text holds no private key.
  std::shared_ptr<EVP_PKEY> PrivateKey;
  X509Certificate Leaf;
};

// Decodes data with ParsePEM and secret, then: each "CERTIFICATE" block
// joins the chain; each block whose type ends in "PRIVATE KEY" becomes the
// private key (parsePrivateKey; a later one replaces an earlier one, a
// failure is returned at once); other blocks, "PUBLIC KEY" among them, are
// not part of a certificate and are skipped. Fails with
// kErrNoCertificateBlock when the chain is empty and kErrMalformedCertificate
// when the leaf does not parse. Nothing is kept on failure.
base::Error ParsePEMCertificate(std::string_view data, std::string_view secret,
                                TLSCertificate* cert);

}  // namespace norq::gateway::certs
