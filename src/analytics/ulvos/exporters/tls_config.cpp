/*
 * Builds the OpenSSL client context for a set of certificate settings, with TLS 1.2 as the lowest
 * version. The verification mode is set first, then the client key pair is loaded, then the
 * trusted roots, from the CA file or else the system's default paths. Settings that are incomplete
 * or cancel each other out are only logged, while files that can't be read or used end the call
 * with an error. The result is handed out as the last step, so a failed call leaves the caller's
 * pointer as it was.
 */
#include "analytics/ulvos/exporters/tls_config.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/gofmt.h"

namespace norq::analytics::ulvos::exporters {
namespace {

// Reports the oldest queued error and drops the rest. OpenSSL's queue belongs to the thread, so
// leftovers would otherwise turn up in the text of a later, unrelated failure.
std::string OpenSSLError() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown TLS error";
  char buf[256];
  ERR_error_string_n(code, buf, sizeof(buf));
  return buf;
}

base::Error ReadFile(const std::string& path, std::string* out) {
  // Cleared so that a value left by an earlier call is not reported. If the stream fails without
  // setting errno, the fallbacks ENOENT and EIO are used.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::New("open " + path + ": " + std::strerror(errno != 0 ? errno : ENOENT));
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return base::New("read " + path + ": " + std::strerror(errno != 0 ? errno : EIO));
  *out = s.str();
  return {};
}

// Every certificate of the PEM text into store; the number added.
int AddPEMCertificates(const std::string& pem, X509_STORE* store) {
  // The BIO reads straight from pem without copying it, so pem has to outlive it.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  int added = 0;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    if (X509_STORE_add_cert(store, cert) == 1) ++added;
    // The store holds its own reference to a certificate it accepted, so the one from the read is
    // released either way.
    X509_free(cert);
  }
  // The loop ends on a failed read, and even the plain end of the text queues an error. It is
  // cleared so that OpenSSLError does not report it later.
  ERR_clear_error();
  BIO_free(bio);
  return added;
}

}  // namespace

base::Error NewTLSConfig(const TLSConfig& cfg, const ::norq::logger::Entry* log,
                         std::shared_ptr<const ClientTLSConfig>* out) {
  if (log == nullptr) return base::New("logger cannot be nil");
  // True when exactly one of the two is set. The call goes on without a client certificate, and
  // the file that was named is not opened.
  if (cfg.CertFile.empty() != cfg.KeyFile.empty()) {
    log->Warn(
        "Only one of ssl_cert_file and ssl_key_file configuration option is set, you should set "
        "both to enable mTLS.");
  }
  auto conf = std::make_shared<ClientTLSConfig>();
  conf->InsecureSkipVerify = cfg.InsecureSkipVerify;
  conf->ServerName = cfg.ServerName;
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) return base::New("failed to make a TLS context: " + OpenSSLError());
  // The shared pointer takes ownership at once, so each early return below frees the context.
  conf->Context = std::shared_ptr<ssl_ctx_st>(ctx, SSL_CTX_free);
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  // Sets how the server's chain is treated. ServerName is not put on the context here, only
  // carried in the result for the code that opens the connection.
  SSL_CTX_set_verify(ctx, cfg.InsecureSkipVerify ? SSL_VERIFY_NONE : SSL_VERIFY_PEER, nullptr);
  if (cfg.InsecureSkipVerify) {
    log->Warn(
        "ssl_insecure_skip_verify is set to true. Server certificate validation will be "
        "skipped.");
  }
  if (!cfg.CertFile.empty() && !cfg.KeyFile.empty()) {
    // The steps stop at the first failure, and the last one checks that the key belongs to the
    // certificate.
    if (SSL_CTX_use_certificate_chain_file(ctx, cfg.CertFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, cfg.KeyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1) {
      return base::Errorf("failed to load cert/key pair(cert: %q, key: %q): %w", cfg.CertFile,
                          cfg.KeyFile, base::New(OpenSSLError()));
    }
    conf->HasClientCertificate = true;
  }
  if (!cfg.CAFile.empty()) {
    std::string pem;
    if (base::Error err = ReadFile(cfg.CAFile, &pem)) {
      return base::Errorf("failed to read CA certificate file %q: %w", cfg.CAFile, err);
    }
    X509_STORE* store = X509_STORE_new();
    // No usable certificate is an error even when verification is off. The store is still owned
    // here at this point, so it is freed by hand.
    if (AddPEMCertificates(pem, store) == 0) {
      X509_STORE_free(store);
      return base::Errorf("failed to parse CA certificate from file %q: invalid PEM data",
                          cfg.CAFile);
    }
    // The context takes over the store, which must not be freed afterwards. It replaces the
    // context's former store, so only the CA file's certificates are trusted.
    SSL_CTX_set_cert_store(ctx, store);
    conf->HasRootCAs = true;
    if (cfg.InsecureSkipVerify) {
      log->Warn(
          "ssl_ca_file is set but ssl_insecure_skip_verify is true - server certificate "
          "will not be verified against the provided CA");
    }
  } else if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
    // Failing to set the system's default paths does not fail the call. The queued error is
    // dropped so that it can't appear in a later message.
    ERR_clear_error();
  }
  *out = std::move(conf);
  return {};
}

}  // namespace norq::analytics::ulvos::exporters
