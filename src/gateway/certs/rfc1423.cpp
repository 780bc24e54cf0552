#include "gateway/certs/rfc1423.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <array>
#include <memory>

#include "base/gofmt.h"

namespace norq::gateway::certs {
namespace {

struct Cipher {
  std::string_view name;  // the DEK-Info name, also OpenSSL's
  size_t key_size;
  size_t block_size;
};

constexpr std::array<Cipher, 5> kCiphers = {{
    {"DES-CBC", 8, 8},
    {"DES-EDE3-CBC", 24, 8},
    {"AES-128-CBC", 16, 16},
    {"AES-192-CBC", 24, 16},
    {"AES-256-CBC", 32, 16},
}};

struct LibCtxFree {
  void operator()(OSSL_LIB_CTX* ctx) const { OSSL_LIB_CTX_free(ctx); }
};
struct ProviderUnload {
  void operator()(OSSL_PROVIDER* p) const { OSSL_PROVIDER_unload(p); }
};
struct CipherFree {
  void operator()(EVP_CIPHER* c) const { EVP_CIPHER_free(c); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct MDFree {
  void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};

// The library context with the default and legacy providers. Members are
// destroyed in reverse order: the providers go before their context.
struct LegacyContext {
  LegacyContext()
      : ctx(OSSL_LIB_CTX_new()),
        default_provider(OSSL_PROVIDER_load(ctx.get(), "default")),
        legacy_provider(OSSL_PROVIDER_load(ctx.get(), "legacy")) {}

  std::unique_ptr<OSSL_LIB_CTX, LibCtxFree> ctx;
  std::unique_ptr<OSSL_PROVIDER, ProviderUnload> default_provider;
  std::unique_ptr<OSSL_PROVIDER, ProviderUnload> legacy_provider;
};

OSSL_LIB_CTX* Legacy() {
  static const LegacyContext context;
  return context.ctx.get();
}

// A failure of OpenSSL itself, such as a missing legacy provider.
base::Error OpenSSLFailure(std::string_view what) {
  ERR_clear_error();
  return base::New("x509: " + std::string(what) + " failed in OpenSSL");
}

const Cipher* CipherByName(std::string_view name) {
  for (const Cipher& c : kCiphers) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

base::Error InvalidHexByte(unsigned char c) {
  return base::New(base::Sprintf("encoding/hex: invalid byte: %#U", static_cast<int32_t>(c)));
}

// Go's hex.DecodeString, with its error texts.
base::Error DecodeHex(std::string_view text, std::string* out) {
  out->clear();
  size_t j = 1;
  for (; j < text.size(); j += 2) {
    const int a = HexValue(static_cast<unsigned char>(text[j - 1]));
    const int b = HexValue(static_cast<unsigned char>(text[j]));
    if (a < 0) return InvalidHexByte(static_cast<unsigned char>(text[j - 1]));
    if (b < 0) return InvalidHexByte(static_cast<unsigned char>(text[j]));
    out->push_back(static_cast<char>((a << 4) | b));
  }
  if (text.size() % 2 == 1) {
    // A bad character is the earlier problem, so it is named first.
    if (HexValue(static_cast<unsigned char>(text[j - 1])) < 0) {
      return InvalidHexByte(static_cast<unsigned char>(text[j - 1]));
    }
    return base::New("encoding/hex: odd length hex string");
  }
  return base::Error();
}

// OpenSSL's EVP_BytesToKey with MD5 and one round, which RFC 1423 keys
// use: D_i = MD5(D_{i-1} || password || salt), concatenated.
base::Error DeriveKey(std::string_view password, std::string_view salt, size_t size,
                      std::string* key) {
  const std::unique_ptr<EVP_MD, MDFree> md5(EVP_MD_fetch(Legacy(), "MD5", nullptr));
  if (!md5) return OpenSSLFailure("MD5");
  key->clear();
  std::string digest;
  while (key->size() < size) {
    std::string input = digest;
    input += password;
    input += salt;
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    const bool ok = EVP_Digest(input.data(), input.size(), out, &n, md5.get(), nullptr) == 1;
    OPENSSL_cleanse(input.data(), input.size());
    if (!ok) return OpenSSLFailure("MD5");
    digest.assign(reinterpret_cast<const char*>(out), n);
    *key += digest;
  }
  key->resize(size);
  return base::Error();
}

}  // namespace

bool IsEncryptedPEMBlock(const Block& block) {
  return block.Headers.find(std::string(kDEKInfoHeader)) != block.Headers.end();
}

base::Error DecryptPEMBlock(const Block& block, std::string_view password, std::string* plain) {
  const auto dek = block.Headers.find(std::string(kDEKInfoHeader));
  if (dek == block.Headers.end()) return base::New("x509: no DEK-Info header in block");
  const size_t comma = dek->second.find(',');
  if (comma == std::string::npos) return base::New(std::string(kErrMalformedDEKInfo));
  const std::string_view mode = std::string_view(dek->second).substr(0, comma);
  const Cipher* cipher = CipherByName(mode);
  if (cipher == nullptr) return base::New(std::string(kErrUnknownEncryptionMode));
  std::string iv;
  if (base::Error err = DecodeHex(std::string_view(dek->second).substr(comma + 1), &iv)) {
    return err;
  }
  if (iv.size() != cipher->block_size) return base::New(std::string(kErrIncorrectIVSize));

  // As OpenSSL does, the salt is the first 8 bytes of the vector.
  std::string key;
  if (base::Error err =
          DeriveKey(password, std::string_view(iv).substr(0, 8), cipher->key_size, &key)) {
    return err;
  }
  if (block.Bytes.size() % cipher->block_size != 0) {
    return base::New(std::string(kErrNotBlockMultiple));
  }

  const std::string name(cipher->name);
  const std::unique_ptr<EVP_CIPHER, CipherFree> evp(
      EVP_CIPHER_fetch(Legacy(), name.c_str(), nullptr));
  if (!evp) return OpenSSLFailure(name);
  const std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  std::string data(block.Bytes.size(), '\0');
  int written = 0;
  int final_written = 0;
  const bool ok =
      ctx &&
      EVP_DecryptInit_ex2(ctx.get(), evp.get(), reinterpret_cast<const unsigned char*>(key.data()),
                          reinterpret_cast<const unsigned char*>(iv.data()), nullptr) == 1 &&
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(data.data()), &written,
                        reinterpret_cast<const unsigned char*>(block.Bytes.data()),
                        static_cast<int>(block.Bytes.size())) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(data.data()) + written,
                          &final_written) == 1;
  OPENSSL_cleanse(key.data(), key.size());
  if (!ok) return OpenSSLFailure(name);

  // The last n bytes all hold n, for n from 1 to the block size; anything
  // else means the password was wrong.
  const size_t dlen = data.size();
  if (dlen == 0) return base::New("x509: invalid padding");
  const size_t last = static_cast<unsigned char>(data[dlen - 1]);
  if (last == 0 || last > cipher->block_size || last > dlen) {
    return base::New(std::string(kErrIncorrectPassword));
  }
  for (size_t i = dlen - last; i < dlen; ++i) {
    if (static_cast<unsigned char>(data[i]) != last) {
      return base::New(std::string(kErrIncorrectPassword));
    }
  }
  data.resize(dlen - last);
  *plain = std::move(data);
  return base::Error();
}

}  // namespace norq::gateway::certs
