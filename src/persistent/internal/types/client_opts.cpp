#include "persistent/internal/types/client_opts.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

#include "base/read_file.h"
#include "persistent/internal/helper/certificate.h"

namespace norq::persistent::internal::types {
namespace {

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

// Verifies the server's chain against roots (null: the system's) for server
// authentication, without looking at its host name: what Go's
// InsecureSkipVerify plus a VerifyPeerCertificate step gives.
base::Error verifyPeerCertificate(const std::shared_ptr<X509_STORE>& roots,
                                  const std::vector<std::string>& raw) {
  if (raw.empty()) return base::New("tls: server sent no certificates");
  std::vector<X509Ptr> certs;
  for (const std::string& der : raw) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    X509* c = d2i_X509(nullptr, &p, long(der.size()));
    if (c == nullptr || p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) {
      X509_free(c);
      ERR_clear_error();
      return base::New("x509: malformed certificate");
    }
    certs.emplace_back(c, X509_free);
  }
  std::shared_ptr<X509_STORE> store = roots;
  if (!store) {
    store.reset(X509_STORE_new(), X509_STORE_free);
    X509_STORE_set_default_paths(store.get());
  }
  std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> intermediates(
      sk_X509_new_null(), [](STACK_OF(X509) * s) { sk_X509_free(s); });
  for (size_t i = 1; i < certs.size(); ++i) sk_X509_push(intermediates.get(), certs[i].get());
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(),
                                                                      X509_STORE_CTX_free);
  if (X509_STORE_CTX_init(ctx.get(), store.get(), certs[0].get(), intermediates.get()) != 1) {
    ERR_clear_error();
    return base::New("x509: cannot set up certificate verification");
  }
  X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SSL_SERVER);
  const int ok = X509_verify_cert(ctx.get());
  const int code = X509_STORE_CTX_get_error(ctx.get());
  ERR_clear_error();
  if (ok == 1) return {};
  return base::New(std::string("x509: certificate verification failed: ") +
                   X509_verify_cert_error_string(code));
}

}  // namespace

base::Error ClientOpts::GetTLSConfig(helper::TLSConfig* out) const {
  *out = helper::TLSConfig();
  if (!UseSSL) return base::New("error getting tls config when ssl is disabled");
  if (SSLInsecureSkipVerify) out->InsecureSkipVerify = true;
  if (!SSLCAFile.empty()) {
    if (base::Error err = loadCACertificates(out)) return err;
  }
  if (SSLAllowInvalidHostnames) {
    out->InsecureSkipVerify = true;
    std::shared_ptr<X509_STORE> roots = out->RootCAs;
    out->VerifyPeerCertificate = [roots](const std::vector<std::string>& raw) {
      return verifyPeerCertificate(roots, raw);
    };
  }
  if (!SSLPEMKeyfile.empty()) {
    if (base::Error err = loadClientCertificates(out)) return err;
  }
  return {};
}

base::Error ClientOpts::loadCACertificates(helper::TLSConfig* cfg) const {
  std::string data;
  if (base::Error err = base::ReadFile(SSLCAFile, &data)) {
    return base::Wrap("can't load CA certificates:" + err.Message(), {err});
  }
  std::shared_ptr<X509_STORE> pool(X509_STORE_new(), X509_STORE_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(data.data(), int(data.size())),
                                                BIO_free);
  for (;;) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* body = nullptr;
    long len = 0;
    if (PEM_read_bio(bio.get(), &name, &header, &body, &len) != 1) break;
    if (std::string_view(name) == "CERTIFICATE") {
      const unsigned char* p = body;
      if (X509* c = d2i_X509(nullptr, &p, len)) {
        X509_STORE_add_cert(pool.get(), c);
        X509_free(c);
      }
    }
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(body);
  }
  ERR_clear_error();
  cfg->RootCAs = std::move(pool);
  cfg->CAFile = SSLCAFile;
  return {};
}

base::Error ClientOpts::loadClientCertificates(helper::TLSConfig* cfg) const {
  helper::Certificate cert;
  if (base::Error err = helper::LoadCertificateAndKeyFromFile(SSLPEMKeyfile, &cert)) return err;
  cfg->Certificates = {std::move(cert)};
  cfg->CertificateFile = SSLPEMKeyfile;
  return {};
}

}  // namespace norq::persistent::internal::types
