// ClientTLSConfig: what a TLS client connection is made with: the OpenSSL
// context (trust store, protocol versions, ciphers, client certificate),
// the name the server must prove and whether to check it at all. By
// default the peer is verified as Go's crypto/tls client verifies it: the
// chain against the context's trust store, the name (the host part of the
// dialled address unless ServerName is set) against the certificate's
// subject alternative names only, and that name is sent as SNI unless it
// is an IP address.
//
// Thread-safety: a plain value; the context it shares is only read once
// the configuration is in use, and must not be changed after that.
#pragma once

#include <openssl/types.h>

#include <memory>
#include <string>
#include <utility>

#include "base/error.h"

namespace norq::quobe::client {

// Go's refusal of a configuration that can neither verify a name nor is
// told not to.
inline constexpr char kTLSNoServerName[] =
    "tls: either ServerName or InsecureSkipVerify must be specified in the tls.Config";

struct ClientTLSConfig {
  // Null: a context of TLS 1.2 or later trusting the system's roots, as
  // Go's empty configuration.
  std::shared_ptr<SSL_CTX> Context;
  // The name checked against the certificate and sent as SNI; empty: the
  // host part of the dialled address.
  std::string ServerName;
  // Accepts any certificate under any name; the caller's choice.
  bool InsecureSkipVerify = false;
};

// The context of config, or the default one when it has none.
std::pair<std::shared_ptr<SSL_CTX>, base::Error> ClientTLSContext(const ClientTLSConfig& config);

// Prepares one client session before its handshake: verification mode,
// the name to verify and the SNI. host is the dialled host without port or
// brackets.
base::Error PrepareClientSSL(SSL* ssl, const ClientTLSConfig& config, const std::string& host);

}  // namespace norq::quobe::client
