/*
 * Turns loaded TLS settings into an OpenSSL context that connections share, and renders OpenSSL's
 * error queue as text.
 */
#include "redis/tls_config.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace norq::redis {

// Drains the queue oldest first and joins the entries with "; ".
std::string OpenSSLErrorText() {
  unsigned long code = ERR_get_error();
  std::string text;
  while (code != 0) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    if (!text.empty()) text += "; ";
    text += buf;
    code = ERR_get_error();
  }
  return text.empty() ? "unknown TLS error" : text;
}

// Drops one reference; each live SSL holds its own, so open connections may outlive this object.
TLSContext::~TLSContext() { SSL_CTX_free(ctx_); }

base::Error MakeTLSContext(const TLSConfig& config, std::shared_ptr<const TLSContext>* out) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) return base::New("redis: tls: " + OpenSSLErrorText());
  // Owns ctx from here, so every early return frees it; *out is set only on success.
  std::shared_ptr<const TLSContext> holder(
      new TLSContext(ctx, config.insecure_skip_verify, config.server_name));

  if (config.min_version != 0 && SSL_CTX_set_min_proto_version(ctx, config.min_version) != 1) {
    return base::New("redis: tls: unsupported minimum version");
  }
  if (config.max_version != 0 && SSL_CTX_set_max_proto_version(ctx, config.max_version) != 1) {
    return base::New("redis: tls: unsupported maximum version");
  }
  if (config.use_root_cas) {
    X509_STORE* store = X509_STORE_new();
    for (const auto& ca : config.root_cas) X509_STORE_add_cert(store, ca.get());
    // The context takes over the store, so it is not freed here. With an empty root_cas, no server
    // certificate is trusted.
    SSL_CTX_set_cert_store(ctx, store);
  } else if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
    return base::New("redis: tls: loading system roots: " + OpenSSLErrorText());
  }
  if (config.certificate && config.private_key) {
    if (SSL_CTX_use_certificate(ctx, config.certificate.get()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx, config.private_key.get()) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1) {
      return base::New("redis: tls: client certificate: " + OpenSSLErrorText());
    }
    for (const auto& c : config.chain) {
      // SSL_CTX_add_extra_chain_cert takes over a reference without adding one; without this, the
      // certificate would be freed twice.
      X509_up_ref(c.get());
      SSL_CTX_add_extra_chain_cert(ctx, c.get());
    }
  }
  // This covers the chain; the expected name is set per connection in Stream::Handshake.
  SSL_CTX_set_verify(ctx, config.insecure_skip_verify ? SSL_VERIFY_NONE : SSL_VERIFY_PEER, nullptr);
  *out = std::move(holder);
  return base::Error();
}

}  // namespace norq::redis
