// TLSConfig and Certificate: the TLS client configuration that the MongoDB
// drivers build from their options, in the shape of Go's tls.Config (root
// pool, client certificates, the switch that turns the library's own
// verification off, and an optional verification step of its own).
//
// A client library that takes files rather than a configuration object
// maps it: RootCAs came from CAFile and Certificates from CertificateFile.
//
// Thread-safety: immutable once built; safe to share between threads.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"

struct x509_store_st;
struct evp_pkey_st;

namespace norq::persistent::internal::helper {

// A client certificate: the DER certificates in file order (the first is
// the one presented) and the private key.
struct Certificate {
  std::vector<std::string> Chain;
  std::shared_ptr<evp_pkey_st> PrivateKey;
};

struct TLSConfig {
  // Null: the system's roots.
  std::shared_ptr<x509_store_st> RootCAs;
  std::vector<Certificate> Certificates;
  // The library verifies neither the server's chain nor its host name.
  bool InsecureSkipVerify = false;
  // When set, the handshake calls it with the DER certificates the server
  // sent, in the server's order; an error fails the handshake.
  std::function<base::Error(const std::vector<std::string>& raw_certs)> VerifyPeerCertificate;

  // The files the pool and the certificate were loaded from ("" when none).
  std::string CAFile;
  std::string CertificateFile;
};

}  // namespace norq::persistent::internal::helper
