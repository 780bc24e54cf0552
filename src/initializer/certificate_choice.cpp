#include "initializer/certificate_choice.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <memory>
#include <string_view>

#include "initializer/verify_hostname.h"

namespace norq::initializer {
namespace {

struct Candidate {
  Certificate Cert;
  HostNames Names;
};

using Candidates = std::vector<Candidate>;

void FreeCandidates(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
  delete static_cast<Candidates*>(ptr);
}

// The context's slot for its candidates; the context frees them with it.
int CandidatesIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, FreeCandidates);
  return index;
}

// Replaces every certificate of the connection, not only the one of the
// chosen key's type: a leftover certificate of another key type could
// otherwise still be picked by the library's own choice.
bool Use(SSL* ssl, const Certificate& cert) {
  // The stack only borrows the certificates; the library takes its own
  // references.
  auto free_stack = [](STACK_OF(X509) * stack) { sk_X509_free(stack); };
  std::unique_ptr<STACK_OF(X509), decltype(free_stack)> chain(sk_X509_new_null(), free_stack);
  for (size_t i = 1; i < cert.Chain.size(); ++i) sk_X509_push(chain.get(), cert.Chain[i].get());
  SSL_certs_clear(ssl);
  return SSL_use_cert_and_key(ssl, cert.Chain.front().get(), cert.PrivateKey.get(), chain.get(),
                              1) == 1;
}

// The server name is never acknowledged, as a Go server does not either;
// the connection starts with the first certificate, so only another
// choice needs a change.
int ChooseByServerName(SSL* ssl, int* alert, void*) {
  const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
  if (name == nullptr || *name == '\0') return SSL_TLSEXT_ERR_NOACK;
  const auto* candidates =
      static_cast<const Candidates*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), CandidatesIndex()));
  if (candidates == nullptr) return SSL_TLSEXT_ERR_NOACK;
  for (size_t i = 0; i < candidates->size(); ++i) {
    if (!VerifyHostname((*candidates)[i].Names, name)) continue;
    if (i == 0) return SSL_TLSEXT_ERR_NOACK;
    if (Use(ssl, (*candidates)[i].Cert)) return SSL_TLSEXT_ERR_NOACK;
    ERR_clear_error();
    *alert = SSL_AD_INTERNAL_ERROR;
    return SSL_TLSEXT_ERR_ALERT_FATAL;
  }
  return SSL_TLSEXT_ERR_NOACK;
}

}  // namespace

void UseCertificates(SSL_CTX* ctx, std::vector<Certificate> certs) {
  if (certs.empty()) return;
  const Certificate& first = certs.front();
  SSL_CTX_use_certificate(ctx, first.Chain.front().get());
  for (size_t i = 1; i < first.Chain.size(); ++i)
    SSL_CTX_add1_chain_cert(ctx, first.Chain[i].get());
  SSL_CTX_use_PrivateKey(ctx, first.PrivateKey.get());
  if (certs.size() > 1) {
    auto candidates = std::make_unique<Candidates>();
    for (Certificate& cert : certs) {
      HostNames names = HostNamesOf(cert.Chain.front().get());
      candidates->push_back({std::move(cert), std::move(names)});
    }
    if (SSL_CTX_set_ex_data(ctx, CandidatesIndex(), candidates.get()) == 1) {
      candidates.release();
      SSL_CTX_set_tlsext_servername_callback(ctx, ChooseByServerName);
    }
  }
  ERR_clear_error();
}

}  // namespace norq::initializer
