// getTLSConfig and its certificate source: builds the TLS configuration of
// a server from one options record (use_ssl, min_version, ssl_ciphers,
// ssl_certificates or the certificate/key file pair).
//
// A certificate identifier names the key "cert-raw-<id>" of the key store
// or, when that cannot be read, a file; either holds PEM certificate and
// key blocks, and a key encrypted with the legacy PEM encryption is
// decrypted with the configured secret (gateway/certs).
//
// With several certificates each handshake is served the one chosen by the
// client's server name (certificate_choice.h).
//
// Thread-safety: CertificateLoader holds no state and may be used from any
// thread; getTLSConfig builds a new configuration on each call.
#pragma once

#include <openssl/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "config/kesp_config.h"
#include "initializer/certificate.h"

namespace norq::initializer {

inline constexpr char kCantRetrieveCertificate[] = "Can't retrieve certificate:";
inline constexpr char kErrorParsingCertificate[] = "Error while parsing certificate: ";
inline constexpr char kFailedCertificate[] = "Failed certificate: ";
inline constexpr char kCertRawPrefix[] = "cert-raw-";
inline constexpr char kNoCertificateLoaded[] = "none of the ssl_certificates could be loaded";

class CertLoader {
 public:
  virtual ~CertLoader() = default;
  // The certificates of the identifiers that could be read and parsed;
  // the others are logged and skipped.
  virtual std::vector<Certificate> GetCerts(const std::vector<std::string>& ids,
                                            const std::string& secret) = 0;
  virtual std::pair<Certificate, base::Error> LoadX509KeyPair(const std::string& cert_file,
                                                              const std::string& key_file) = 0;
};

class CertificateLoader : public CertLoader {
 public:
  std::vector<Certificate> GetCerts(const std::vector<std::string>& ids,
                                    const std::string& secret) override;
  std::pair<Certificate, base::Error> LoadX509KeyPair(const std::string& cert_file,
                                                      const std::string& key_file) override;
};

// No configuration and no error when use_ssl is off. With ssl_certificates
// the certificates are what the loader gives (none left is an error);
// otherwise the certificate/key pair, whose loading error is returned.
// Cipher names the table lacks are ignored; min_version 0 keeps the
// library's default. Several certificates are chosen from by server name.
std::pair<std::shared_ptr<SSL_CTX>, base::Error> getTLSConfig(const std::string& secret,
                                                              CertLoader& loader,
                                                              const config::ServerOptions& options);

}  // namespace norq::initializer
