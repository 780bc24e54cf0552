/*
 * Loads a certificate chain and its private key from PEM text with OpenSSL.
 * LoadCertificateAndKeyFromFile reads the file and passes its content to LoadCertificateAndKey,
 * which splits it into PEM blocks. Certificate blocks are kept as DER bytes in the order they
 * appear, and a block of another type goes to parsePrivateKey, which tries three key encodings in
 * turn. The result is handed over only when both a certificate and a key were found.
 */
#include "persistent/internal/helper/certificate.h"

#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

#include "base/read_file.h"

namespace norq::persistent::internal::helper {
namespace {

// Takes over the caller's reference; the key is freed with the last copy of the pointer.
std::shared_ptr<EVP_PKEY> Own(EVP_PKEY* k) { return std::shared_ptr<EVP_PKEY>(k, EVP_PKEY_free); }

// A key of one type in its own (not PKCS #8) DER structure.
EVP_PKEY* DecodeTypeSpecific(const std::string& der, const char* type) {
  EVP_PKEY* key = nullptr;
  OSSL_DECODER_CTX* dctx = OSSL_DECODER_CTX_new_for_pkey(&key, "DER", "type-specific", type,
                                                         EVP_PKEY_KEYPAIR, nullptr, nullptr);
  if (dctx == nullptr) return nullptr;
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  size_t len = der.size();
  // The decoder moves len down as it reads, so a value other than 0 means bytes follow the key,
  // and the input is refused.
  if (OSSL_DECODER_from_data(dctx, &p, &len) != 1 || len != 0) {
    EVP_PKEY_free(key);
    key = nullptr;
  }
  OSSL_DECODER_CTX_free(dctx);
  return key;
}

// Go's order: PKCS #1, then PKCS #8 (RSA or ECDSA only), then SEC 1.
base::Error parsePrivateKey(const std::string& der, std::shared_ptr<EVP_PKEY>* out) {
  if (EVP_PKEY* rsa = DecodeTypeSpecific(der, "RSA")) {
    *out = Own(rsa);
    return {};
  }
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  // Input that is no PKCS #8 structure, or whose key cannot be built, falls through to the EC
  // attempt. A readable key of another type ends the search with an error.
  if (PKCS8_PRIV_KEY_INFO* p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, long(der.size()))) {
    EVP_PKEY* key = EVP_PKCS82PKEY(p8);
    PKCS8_PRIV_KEY_INFO_free(p8);
    if (key != nullptr) {
      const int id = EVP_PKEY_get_base_id(key);
      if (id == EVP_PKEY_RSA || id == EVP_PKEY_EC) {
        *out = Own(key);
        return {};
      }
      EVP_PKEY_free(key);
      return base::New("found unknown private key type in PKCS#8 wrapping");
    }
  }
  if (EVP_PKEY* ec = DecodeTypeSpecific(der, "EC")) {
    *out = Own(ec);
    return {};
  }
  return base::New("failed to parse private key");
}

}  // namespace

base::Error LoadCertificateAndKeyFromFile(const std::string& path, Certificate* out) {
  std::string data;
  if (base::Error err = base::ReadFile(path, &data)) {
    return base::Wrap("failure reading certificate file: " + err.Message(), {err});
  }
  return LoadCertificateAndKey(data, out);
}

// The output is cleared first, so after a failure it holds an empty certificate, not the previous
// one.
base::Error LoadCertificateAndKey(std::string_view data, Certificate* out) {
  *out = Certificate();
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(data.data(), int(data.size())),
                                                BIO_free);
  Certificate got;
  for (;;) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* body = nullptr;
    long len = 0;
    if (PEM_read_bio(bio.get(), &name, &header, &body, &len) != 1) {
      // The end of the data leaves a "no start line" entry behind.
      ERR_clear_error();
      break;
    }
    std::string type = name;
    std::string der(reinterpret_cast<const char*>(body), size_t(len));
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(body);
    // There is no check on other block types: each is parsed as a key, and one that fails ends the
    // load. With several keys the last one stays.
    if (type == "CERTIFICATE") {
      got.Chain.push_back(std::move(der));
      continue;
    }
    std::shared_ptr<EVP_PKEY> key;
    base::Error err = parsePrivateKey(der, &key);
    // Even a successful parse can leave errors from the encodings tried before it, and OpenSSL's
    // queue would show them to later calls on this thread.
    ERR_clear_error();
    if (err) return err;
    got.PrivateKey = std::move(key);
  }
  if (got.Chain.empty()) return base::New("no certificate found");
  if (!got.PrivateKey) return base::New("no private key found");
  *out = std::move(got);
  return {};
}

}  // namespace norq::persistent::internal::helper
