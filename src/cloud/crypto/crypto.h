// The few cryptographic pieces the cloud identity flows share, over
// OpenSSL: SHA-256 and HMAC-SHA256 for request signing, base64 forms, and
// RS256 JSON Web Tokens for the service-account and client-certificate
// assertions.
//
// Key material never reaches an error text: failures name only what could
// not be parsed.
//
// Thread-safety: pure functions; a PrivateKey is immutable after it was
// parsed and may sign from several threads at once.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace norq::cloud::crypto {

std::string Sha256(std::string_view data);  // raw 32 bytes
std::string Sha1(std::string_view data);    // raw 20 bytes
std::string HmacSha256(std::string_view key, std::string_view data);
std::string Hex(std::string_view raw);  // lower case
std::string RandomBytes(size_t n);      // from OpenSSL's generator

std::string Base64(std::string_view data);                          // standard alphabet, padded
std::string Base64URL(std::string_view data);                       // URL alphabet, unpadded
base::Error DecodeBase64(std::string_view text, std::string* out);  // either alphabet

// An RSA (or other) private key.
class PrivateKey {
 public:
  // From PEM: PKCS #8 ("PRIVATE KEY"), PKCS #1 ("RSA PRIVATE KEY") or EC.
  static base::Error FromPEM(std::string_view pem, std::shared_ptr<PrivateKey>* out);
  // Takes ownership of an OpenSSL EVP_PKEY.
  explicit PrivateKey(void* evp_pkey);
  ~PrivateKey();
  PrivateKey(const PrivateKey&) = delete;
  PrivateKey& operator=(const PrivateKey&) = delete;

  // RSASSA-PKCS1-v1_5 with SHA-256 over data.
  base::Error SignRS256(std::string_view data, std::string* signature) const;
  void* evp() const { return pkey_; }

 private:
  void* pkey_;
};

// A signed compact JWT: header and claims are JSON object texts.
base::Error SignJWT(const PrivateKey& key, std::string_view header_json,
                    std::string_view claims_json, std::string* out);

// Certificates and a key out of a PEM text (certificates in order, the key
// from a "PRIVATE KEY" block) or a PKCS #12 archive with its password.
struct CertificateBundle {
  std::vector<std::string> certificates_der;  // leaf first
  std::shared_ptr<PrivateKey> key;
};
base::Error ParseCertificates(std::string_view data, std::string_view password,
                              CertificateBundle* out);

}  // namespace norq::cloud::crypto
