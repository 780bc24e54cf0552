#include "gateway/certs/private_key.h"

#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>

namespace norq::gateway::certs {
namespace {

struct DecoderFree {
  void operator()(OSSL_DECODER_CTX* ctx) const { OSSL_DECODER_CTX_free(ctx); }
};

// structure is OpenSSL's name of the DER form: "type-specific" (PKCS #1 for
// RSA, SEC 1 for EC) or "PrivateKeyInfo" (PKCS #8); key_type null for any.
std::shared_ptr<EVP_PKEY> Decode(std::string_view der, const char* structure,
                                 const char* key_type) {
  EVP_PKEY* pkey = nullptr;
  const std::unique_ptr<OSSL_DECODER_CTX, DecoderFree> ctx(OSSL_DECODER_CTX_new_for_pkey(
      &pkey, "DER", structure, key_type, EVP_PKEY_KEYPAIR, nullptr, nullptr));
  std::shared_ptr<EVP_PKEY> key;
  if (ctx) {
    const auto* data = reinterpret_cast<const unsigned char*>(der.data());
    size_t left = der.size();
    const bool ok = OSSL_DECODER_from_data(ctx.get(), &data, &left) == 1;
    if (pkey != nullptr) key.reset(pkey, EVP_PKEY_free);
    // Trailing bytes make the whole input something else.
    if (!ok || left != 0) key.reset();
  }
  ERR_clear_error();
  return key;
}

std::shared_ptr<EVP_PKEY> PKCS1(std::string_view der) {
  return Decode(der, "type-specific", "RSA");
}
std::shared_ptr<EVP_PKEY> PKCS8(std::string_view der) {
  return Decode(der, "PrivateKeyInfo", nullptr);
}
std::shared_ptr<EVP_PKEY> SEC1(std::string_view der) { return Decode(der, "type-specific", "EC"); }

}  // namespace

base::Error parsePrivateKey(std::string_view der, std::shared_ptr<EVP_PKEY>* key) {
  if (auto rsa = PKCS1(der)) {
    *key = std::move(rsa);
    return base::Error();
  }
  if (auto pkcs8 = PKCS8(der)) {
    const int id = EVP_PKEY_get_base_id(pkcs8.get());
    if (id != EVP_PKEY_RSA && id != EVP_PKEY_EC) {
      return base::New(std::string(kErrUnknownPKCS8KeyType));
    }
    *key = std::move(pkcs8);
    return base::Error();
  }
  if (auto ec = SEC1(der)) {
    *key = std::move(ec);
    return base::Error();
  }
  return base::New(std::string(kErrParsePrivateKey));
}

bool IsPrivateKeyDER(std::string_view der) {
  return PKCS1(der) != nullptr || PKCS8(der) != nullptr || SEC1(der) != nullptr;
}

}  // namespace norq::gateway::certs
