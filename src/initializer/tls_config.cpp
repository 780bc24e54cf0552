/*
 * Turns a server's TLS options into an OpenSSL server context. getTLSConfig gets its certificates
 * through a CertLoader, either as a list of ids or as one pair of PEM files, then applies the
 * minimum version and the cipher list and hands the certificates to UseCertificates. Both ways
 * check that the private key belongs to the first certificate of the chain, the leaf. The parsing
 * helpers clear OpenSSL's per-thread error queue after a failed read, because entries left there
 * can make a later SSL_get_error on the same thread report the wrong result.
 */
#include "initializer/tls_config.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <cstring>
#include <tuple>

#include "base/read_file.h"
#include "config/cert/cipher_suites.h"
#include "gateway/certs/tls_certificate.h"
#include "initializer/certificate_choice.h"
#include "initializer/log.h"
#include "internal/storage/temporal/storage_manager.h"
#include "storage/storage.h"

namespace norq::initializer {
namespace {

constexpr char kNoCertificatePEM[] = "tls: failed to find any PEM data in certificate input";
constexpr char kNoKeyPEM[] = "tls: failed to find any PEM data in key input";
constexpr char kKeyMismatch[] = "tls: private key does not match public key";
constexpr char kTLS13[] = "TLSv1.3";

// The BIO reads from text in place without copying it, so text must outlive the BIO.
std::shared_ptr<BIO> MemoryBIO(const std::string& text) {
  return {BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), BIO_free};
}

// Collects certificates in the order of the text until a read fails, which is also how the end of
// the text shows. That normal end leaves an entry in the error queue, hence the clearing. The
// reader skips PEM blocks of other kinds, so a file that also holds the private key works.
std::vector<std::shared_ptr<X509>> ParseChain(const std::string& pem) {
  std::vector<std::shared_ptr<X509>> chain;
  auto bio = MemoryBIO(pem);
  while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
    chain.emplace_back(cert, X509_free);
  ERR_clear_error();
  return chain;
}

// Takes the first private key found in the text; null means that none could be read.
std::shared_ptr<EVP_PKEY> ParseKey(const std::string& pem) {
  auto bio = MemoryBIO(pem);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
  ERR_clear_error();
  return key ? std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free) : nullptr;
}

// Checks the chain, then the key, then whether they match, so the error names the first thing that
// is wrong.
std::pair<Certificate, base::Error> PairOf(const std::string& cert_pem,
                                           const std::string& key_pem) {
  Certificate out;
  out.Chain = ParseChain(cert_pem);
  if (out.Chain.empty()) return {{}, base::New(kNoCertificatePEM)};
  out.PrivateKey = ParseKey(key_pem);
  if (!out.PrivateKey) return {{}, base::New(kNoKeyPEM)};
  // Compares the key with the first certificate only. The leaf must therefore lead the text: with
  // an intermediate in front, the pair is refused as a mismatch.
  if (X509_check_private_key(out.Chain.front().get(), out.PrivateKey.get()) != 1) {
    ERR_clear_error();
    return {{}, base::New(kKeyMismatch)};
  }
  return {std::move(out), base::Error()};
}

// The decoded certificate in the form the TLS context takes. A server
// cannot present a certificate without the key of its leaf, so such a
// certificate fails here rather than in every handshake.
std::pair<Certificate, base::Error> ServerCertificateOf(const gateway::certs::TLSCertificate& tls) {
  Certificate out;
  for (const std::string& der : tls.Certificate) {
    // d2i_X509 moves the pointer it is given past the bytes it parsed, so it needs a variable of
    // its own.
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (cert == nullptr) {
      ERR_clear_error();
      return {{}, base::New(std::string(gateway::certs::kErrMalformedCertificate))};
    }
    out.Chain.emplace_back(cert, X509_free);
  }
  if (!tls.PrivateKey) return {{}, base::New(kNoKeyPEM)};
  out.PrivateKey = tls.PrivateKey;
  if (X509_check_private_key(out.Chain.front().get(), out.PrivateKey.get()) != 1) {
    ERR_clear_error();
    return {{}, base::New(kKeyMismatch)};
  }
  return {std::move(out), base::Error()};
}

// OpenSSL's names of the configured suites; TLS 1.3 suites are left out,
// as Go does not let them be chosen either.
std::string CipherList(SSL_CTX* ctx, const std::vector<std::string>& names) {
  // SSL_CIPHER_find wants a connection object, so one is made just for the lookups and freed on
  // return.
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx), SSL_free);
  std::string list;
  // The table drives the outer loop, so the list follows the table's order rather than the
  // configuration's, and a configured name that the table lacks adds nothing.
  for (const auto& [name, id] : config::cert::cipherSuites()) {
    for (const std::string& wanted : names) {
      if (wanted != name) continue;
      // The id as its two bytes, high byte first, as TLS sends it: 0xC02F becomes 0xC0, 0x2F.
      const unsigned char bytes[2] = {static_cast<unsigned char>(id >> 8),
                                      static_cast<unsigned char>(id & 0xff)};
      const SSL_CIPHER* cipher = SSL_CIPHER_find(ssl.get(), bytes);
      if (!cipher || std::strcmp(SSL_CIPHER_get_version(cipher), kTLS13) == 0) continue;
      if (!list.empty()) list += ':';
      list += SSL_CIPHER_get_name(cipher);
    }
  }
  return list;
}

}  // namespace

// Handles each id separately: a failure is logged and that id skipped, so the result keeps the
// order of ids but may be shorter, even empty. The caller decides whether empty is an error.
std::vector<Certificate> CertificateLoader::GetCerts(const std::vector<std::string>& ids,
                                                     const std::string& secret) {
  std::vector<Certificate> out;
  for (const std::string& id : ids) {
    std::string pem;
    // The key store is asked first, under the prefixed id; on any error the bare id is tried as a
    // file path. Without a store, the substitute error leads straight to the file.
    base::Error read_err = storage::Store ? storage::Store->GetKey(kCertRawPrefix + id, &pem)
                                          : base::New("no key store");
    if (read_err) read_err = base::ReadFile(id, &pem);
    if (read_err) {
      log.Error(kCantRetrieveCertificate + id + read_err.Message());
      continue;
    }
    gateway::certs::TLSCertificate decoded;
    base::Error parse_err = gateway::certs::ParsePEMCertificate(pem, secret, &decoded);
    Certificate cert;
    // Converts only what was decoded, so parse_err holds the first failure of the two steps.
    if (!parse_err) std::tie(cert, parse_err) = ServerCertificateOf(decoded);
    if (parse_err) {
      log.Error(kErrorParsingCertificate + id + " " + parse_err.Message());
      log.Debug(kFailedCertificate + id);
      continue;
    }
    out.push_back(std::move(cert));
  }
  return out;
}

std::pair<Certificate, base::Error> CertificateLoader::LoadX509KeyPair(
    const std::string& cert_file, const std::string& key_file) {
  std::string cert_pem, key_pem;
  if (auto err = base::ReadFile(cert_file, &cert_pem)) return {{}, err};
  if (auto err = base::ReadFile(key_file, &key_pem)) return {{}, err};
  return PairOf(cert_pem, key_pem);
}

// A null context comes back both with an error and, without UseSSL, with none, so callers must
// test the error and not the pointer. A non-empty SSLCertificates takes precedence over the single
// file pair. The list tolerates ids that fail as long as one loads, whereas a failing pair is an
// error at once.
std::pair<std::shared_ptr<SSL_CTX>, base::Error> getTLSConfig(
    const std::string& secret, CertLoader& loader, const config::ServerOptions& options) {
  if (!options.UseSSL) return {nullptr, base::Error()};
  std::vector<Certificate> certs;
  if (!options.SSLCertificates.empty()) {
    certs =
        loader.GetCerts({options.SSLCertificates.begin(), options.SSLCertificates.end()}, secret);
    // A server that starts without any certificate fails every handshake
    // while looking healthy; refuse to start instead.
    if (certs.empty()) return {nullptr, base::New(kNoCertificateLoaded)};
  } else {
    auto [cert, err] =
        loader.LoadX509KeyPair(options.Certificate.CertFile, options.Certificate.KeyFile);
    if (err) return {nullptr, err};
    certs.push_back(std::move(cert));
  }
  std::shared_ptr<SSL_CTX> ctx(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  // Zero means not configured and leaves OpenSSL's own minimum in force.
  if (options.MinVersion != 0) SSL_CTX_set_min_proto_version(ctx.get(), options.MinVersion);
  const std::string ciphers =
      CipherList(ctx.get(), {options.Ciphers.begin(), options.Ciphers.end()});
  // An empty list, whether nothing was configured or no name was usable, keeps OpenSSL's default
  // suites. The call governs TLS 1.2 and below; TLS 1.3 suites are set separately in OpenSSL.
  if (!ciphers.empty()) SSL_CTX_set_cipher_list(ctx.get(), ciphers.c_str());
  UseCertificates(ctx.get(), std::move(certs));
  ERR_clear_error();
  return {ctx, base::Error()};
}

}  // namespace norq::initializer
