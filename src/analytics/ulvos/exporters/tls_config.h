// TLSConfig, the certificate settings of the exporters to outside services,
// and NewTLSConfig, which turns them into a client TLS configuration: an
// OpenSSL client context (the trusted roots, the client key pair) together
// with the server name and the verification switch, which the HTTP client
// (through its context hook) and other clients apply.
//
// Thread-safety: NewTLSConfig keeps no state; a ClientTLSConfig is
// immutable once made and may be shared by any number of connections.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "logger/entry.h"

struct ssl_ctx_st;

namespace norq::analytics::ulvos::exporters {

struct TLSConfig {
  std::string CertFile;
  std::string KeyFile;
  std::string CAFile;
  std::string ServerName;
  bool InsecureSkipVerify = false;
};

struct ClientTLSConfig {
  bool InsecureSkipVerify = false;
  std::string ServerName;
  // Whether a client key pair was loaded into Context.
  bool HasClientCertificate = false;
  // Whether Context trusts only the authorities of the CA file (else the
  // system's roots).
  bool HasRootCAs = false;
  // Verification mode, roots and client key pair as configured.
  std::shared_ptr<ssl_ctx_st> Context;
};

// log may be null: that is the error "logger cannot be nil".
base::Error NewTLSConfig(const TLSConfig& cfg, const ::norq::logger::Entry* log,
                         std::shared_ptr<const ClientTLSConfig>* out);

}  // namespace norq::analytics::ulvos::exporters
