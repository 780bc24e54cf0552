// Test helpers: throw-away self-signed certificates and an in-memory TLS
// handshake that reports which certificate the server presented.
//
// Thread-safety: each call stands alone.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <optional>
#include <string>

#include "initializer/certificate.h"

namespace norq::initializer::testing {

enum class KeyType { kRSA, kEC };

// A certificate for common_name; san, when not empty, is its subject
// alternative name in OpenSSL's configuration syntax ("DNS:a.test,IP:::1").
inline Certificate SelfSigned(KeyType type, const std::string& common_name,
                              const std::string& san) {
  std::shared_ptr<EVP_PKEY> key(type == KeyType::kRSA ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256"),
                                EVP_PKEY_free);
  std::shared_ptr<X509> cert(X509_new(), X509_free);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                             0);
  X509_set_issuer_name(cert.get(), name);
  if (!san.empty()) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, san.c_str());
    X509_add_ext(cert.get(), ext, -1);
    X509_EXTENSION_free(ext);
  }
  X509_set_pubkey(cert.get(), key.get());
  X509_sign(cert.get(), key.get(), EVP_sha256());
  return {{cert}, key};
}

// The certificate and key as one PEM text, as a certificate file holds them.
inline std::string PEMOf(const Certificate& cert) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_X509(bio.get(), cert.Chain.front().get());
  PEM_write_bio_PrivateKey(bio.get(), cert.PrivateKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(size));
}

// Runs a handshake between a client, which sends server_name when given
// and speaks at most max_version, and a server made from server; returns
// the leaf the client received, or none when the handshake failed.
inline std::shared_ptr<X509> PresentedCertificate(SSL_CTX* server,
                                                  const std::optional<std::string>& server_name,
                                                  int max_version) {
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> client_ctx(SSL_CTX_new(TLS_client_method()),
                                                               SSL_CTX_free);
  SSL_CTX_set_max_proto_version(client_ctx.get(), max_version);
  std::unique_ptr<SSL, decltype(&SSL_free)> client(SSL_new(client_ctx.get()), SSL_free);
  std::unique_ptr<SSL, decltype(&SSL_free)> accepted(SSL_new(server), SSL_free);
  BIO* client_end = nullptr;
  BIO* server_end = nullptr;
  BIO_new_bio_pair(&client_end, 0, &server_end, 0);
  SSL_set_bio(client.get(), client_end, client_end);
  SSL_set_bio(accepted.get(), server_end, server_end);
  SSL_set_connect_state(client.get());
  SSL_set_accept_state(accepted.get());
  if (server_name) SSL_set_tlsext_host_name(client.get(), server_name->c_str());
  bool client_done = false;
  bool server_done = false;
  auto step = [](SSL* ssl, bool& done) {
    if (done) return true;
    const int rc = SSL_do_handshake(ssl);
    if (rc == 1) return done = true;
    const int err = SSL_get_error(ssl, rc);
    return err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE;
  };
  for (int round = 0; round < 20 && !(client_done && server_done); ++round) {
    if (!step(client.get(), client_done) || !step(accepted.get(), server_done)) break;
  }
  if (!client_done || !server_done) return nullptr;
  return {SSL_get1_peer_certificate(client.get()), X509_free};
}

}  // namespace norq::initializer::testing
