/*
 * Builds a Redis client's TLS settings from a settings record and the PEM files it names.
 * HandleTLS fills a local configuration in order: client key pair, then CA roots, then version
 * bounds, and the first error ends the work. OpenSSL objects go into shared pointers that free
 * them, while the BIOs are freed by hand on each path.
 */
#include "temporal/internal/tlsconfig/tls.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "base/errno_text.h"
#include "temporal/temperr/errors.h"

namespace norq::temporal::internal::tlsconfig {

namespace {

// Lookups are exact, so "TLS1.2" or "1.2.0" is not found. The protocol codes rise with the
// version, which lets HandleTLSVersion compare them as numbers.
const std::map<std::string, uint16_t>& Versions() {
  static const std::map<std::string, uint16_t> v = {{"1.0", kVersionTLS10},
                                                    {"1.1", kVersionTLS11},
                                                    {"1.2", kVersionTLS12},
                                                    {"1.3", kVersionTLS13}};
  return v;
}

// Go's os.ReadFile wording: "open <path>: no such file or directory".
base::Error ReadFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return base::New("open " + path + ": " + base::ErrnoText(errno));
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  return base::Error();
}

// Takes over the caller's reference: X509_free runs when the last copy goes, so the raw pointer
// must not be freed elsewhere.
std::shared_ptr<X509> ToShared(X509* x) { return std::shared_ptr<X509>(x, X509_free); }

base::Error LoadKeyPair(const model::TLS& tls, redis::TLSConfig* out) {
  std::string cert_pem, key_pem;
  if (base::Error err = ReadFile(tls.CertFile, &cert_pem)) return err;
  if (base::Error err = ReadFile(tls.KeyFile, &key_pem)) return err;
  // The BIO reads from cert_pem without copying it, so the string must outlive the BIO.
  BIO* cbio = BIO_new_mem_buf(cert_pem.data(), static_cast<int>(cert_pem.size()));
  X509* leaf = PEM_read_bio_X509(cbio, nullptr, nullptr, nullptr);
  if (leaf == nullptr) {
    BIO_free(cbio);
    ERR_clear_error();
    return base::New("tls: failed to find any PEM data in certificate input");
  }
  out->certificate = ToShared(leaf);
  // Reading goes on where the first call stopped, so file order matters: of three certificates,
  // the first is the leaf and the other two form the chain.
  while (X509* extra = PEM_read_bio_X509(cbio, nullptr, nullptr, nullptr)) {
    out->chain.push_back(ToShared(extra));
  }
  // The read that ends the loop leaves an error in OpenSSL's per-thread queue, where a later,
  // unrelated call could take it for its own.
  ERR_clear_error();
  BIO_free(cbio);
  BIO* kbio = BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(kbio, nullptr, nullptr, nullptr);
  BIO_free(kbio);
  if (key == nullptr) {
    ERR_clear_error();
    out->certificate.reset();
    out->chain.clear();
    return base::New("tls: failed to find any PEM data in key input");
  }
  out->private_key = std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
  // The raw leaf and key pointers are still valid here because out holds them; the resets below
  // come after their last use.
  if (X509_check_private_key(leaf, key) != 1) {
    ERR_clear_error();
    out->certificate.reset();
    out->chain.clear();
    out->private_key.reset();
    return base::New("tls: private key does not match public key");
  }
  return base::Error();
}

base::Error LoadRoots(const std::string& path, redis::TLSConfig* out) {
  std::string pem;
  if (base::Error err = ReadFile(path, &pem)) return err;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  while (X509* ca = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    out->root_cas.push_back(ToShared(ca));
  }
  ERR_clear_error();
  BIO_free(bio);
  // An empty list means this file held no readable certificate, which relies on HandleTLS passing
  // a fresh configuration.
  if (out->root_cas.empty()) return temperr::AppendCertsFromPEM;
  out->use_root_cas = true;
  return base::Error();
}

}  // namespace

// Defaults are filled in before the comparison, so a maximum of "1.1" with no minimum fails: the
// minimum becomes "1.2", and 0x0303 is above 0x0302. Equal bounds are allowed. The outputs are
// written only on success.
base::Error HandleTLSVersion(const model::TLS& tls, uint16_t* min_version, uint16_t* max_version) {
  const std::string max_name = tls.MaxVersion.empty() ? "1.3" : tls.MaxVersion;
  const std::string min_name = tls.MinVersion.empty() ? "1.2" : tls.MinVersion;
  auto max_it = Versions().find(max_name);
  if (max_it == Versions().end()) return temperr::InvalidTLSMaxVersion;
  auto min_it = Versions().find(min_name);
  if (min_it == Versions().end()) return temperr::InvalidTLSMinVersion;
  if (min_it->second > max_it->second) return temperr::InvalidTLSVersion;
  *min_version = min_it->second;
  *max_version = max_it->second;
  return base::Error();
}

// Work is done on a local copy, so *out is unchanged when any step fails. tls.Enable is not read
// here.
base::Error HandleTLS(const model::TLS& tls, redis::TLSConfig* out) {
  redis::TLSConfig cfg;
  cfg.insecure_skip_verify = tls.InsecureSkipVerify;
  if (!tls.CertFile.empty() && !tls.KeyFile.empty()) {
    if (base::Error err = LoadKeyPair(tls, &cfg)) return err;
  }
  if (!tls.CAFile.empty()) {
    if (base::Error err = LoadRoots(tls.CAFile, &cfg)) return err;
  }
  if (base::Error err = HandleTLSVersion(tls, &cfg.min_version, &cfg.max_version)) return err;
  *out = std::move(cfg);
  return base::Error();
}

}  // namespace norq::temporal::internal::tlsconfig
