// What a client needs to speak TLS: verification, trusted roots, its own
// certificate and the protocol versions, already loaded.
//
// The loading (files, PEM parsing and their errors) belongs to whoever fills
// the record; MakeTLSContext only turns it into an OpenSSL context, so a bad
// file is reported once at configuration time, not at every dial.
//
// Thread-safety: TLSConfig is a plain value; a TLSContext is immutable after
// creation and may be used by many connections at once.
#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"

namespace norq::redis {

struct TLSConfig {
  // Neither the chain nor the name of the server is checked.
  bool insecure_skip_verify = false;
  // When true only root_cas are trusted; otherwise the system roots.
  bool use_root_cas = false;
  std::vector<std::shared_ptr<X509>> root_cas;
  // The client certificate with its chain, and its key; both or neither.
  std::shared_ptr<X509> certificate;
  std::vector<std::shared_ptr<X509>> chain;
  std::shared_ptr<EVP_PKEY> private_key;
  // Protocol codes (0x0301 = TLS 1.0 ... 0x0304 = TLS 1.3); 0 leaves the
  // library's bound.
  uint16_t min_version = 0;
  uint16_t max_version = 0;
  // Name to verify and send as SNI; empty: the host of the address dialled.
  std::string server_name;
};

class TLSContext {
 public:
  ~TLSContext();
  TLSContext(const TLSContext&) = delete;
  TLSContext& operator=(const TLSContext&) = delete;

  SSL_CTX* Native() const { return ctx_; }
  bool InsecureSkipVerify() const { return insecure_; }
  const std::string& ServerName() const { return server_name_; }

 private:
  friend base::Error MakeTLSContext(const TLSConfig&, std::shared_ptr<const TLSContext>*);
  TLSContext(SSL_CTX* ctx, bool insecure, std::string server_name)
      : ctx_(ctx), insecure_(insecure), server_name_(std::move(server_name)) {}

  SSL_CTX* ctx_;
  bool insecure_;
  std::string server_name_;
};

base::Error MakeTLSContext(const TLSConfig& config, std::shared_ptr<const TLSContext>* out);

// The text of OpenSSL's most recent error on this thread (and clears them).
std::string OpenSSLErrorText();

}  // namespace norq::redis
