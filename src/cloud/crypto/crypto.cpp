/*
 * Wraps OpenSSL for hashing, encoding, signing and certificate loading, with std::string holding
 * raw bytes throughout. ParseCertificates turns a PEM or PKCS #12 file into DER certificates and a
 * PrivateKey; SignJWT then joins Base64URL and PrivateKey::SignRS256 into a signed token.
 * PrivateKey owns its OpenSSL key, while other OpenSSL objects are released within the function
 * that made them. Failures clear OpenSSL's per-thread error queue, so that an old entry does not
 * explain a later error.
 */
#include "cloud/crypto/crypto.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include "base/gofmt.h"

namespace norq::cloud::crypto {

namespace {

// Lets unique_ptr release a BIO on each return path.
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

// The BIO reads the caller's memory without copying it, so data must outlive the BIO.
BioPtr MemBio(std::string_view data) {
  return BioPtr(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
}

// With a null buf, i2d_X509 allocates the buffer itself, and it must go back through OPENSSL_free.
// A failed encoding gives "".
std::string Der(X509* cert) {
  unsigned char* buf = nullptr;
  int n = i2d_X509(cert, &buf);
  if (n <= 0) return "";
  std::string out(reinterpret_cast<char*>(buf), size_t(n));
  OPENSSL_free(buf);
  return out;
}

// Takes the oldest queued error, usually the root cause, and drops the rest. Call it right after
// the failure, as it empties the queue.
std::string OpenSSLReason() {
  unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return "unknown error";
  const char* r = ERR_reason_error_string(e);
  return r ? r : "unknown error";
}

constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Turns each 3 bytes into 4 characters: "Man" gives "TWFu". With url set, the padding is left out
// and '+' and '/' become '-' and '_', the form JWTs need.
std::string Encode64(std::string_view data, bool url) {
  std::string out;
  const char* alphabet = kStd;
  size_t i = 0;
  // Without the cast, a byte of 0x80 or above could be negative and spill sign bits into the other
  // bytes of v.
  auto at = [&](size_t k) { return static_cast<unsigned char>(data[k]); };
  // Written as i + 2 < size because size() - 2 would wrap around for inputs shorter than two
  // bytes.
  for (; i + 2 < data.size(); i += 3) {
    unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    for (int s = 18; s >= 0; s -= 6) out.push_back(alphabet[(v >> s) & 63]);
  }
  // One leftover byte gives two characters, two give three, the missing bits being zero: "M"
  // becomes "TQ==" and "Ma" becomes "TWE=".
  if (size_t rest = data.size() - i; rest > 0) {
    unsigned v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    if (rest == 2) out.push_back(alphabet[(v >> 6) & 63]);
    if (!url) out.append(rest == 2 ? "=" : "==");
  }
  if (url) {
    for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  }
  return out;
}

}  // namespace

std::string Sha256(std::string_view data) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), md);
  return std::string(reinterpret_cast<char*>(md), sizeof md);
}

std::string Sha1(std::string_view data) {
  unsigned char md[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size(), md);
  return std::string(reinterpret_cast<char*>(md), sizeof md);
}

// The result is the raw 32-byte digest; use Hex or Base64 for text.
std::string HmacSha256(std::string_view key, std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), md, &n);
  return std::string(reinterpret_cast<char*>(md), n);
}

std::string Hex(std::string_view raw) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(raw.size() * 2);
  // The unsigned loop variable keeps both indices within 0 to 15; the byte 0x4D gives "4d".
  for (unsigned char c : raw) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

std::string RandomBytes(size_t n) {
  std::string out(n, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n));
  return out;
}

std::string Base64(std::string_view data) { return Encode64(data, false); }
std::string Base64URL(std::string_view data) { return Encode64(data, true); }

// Accepts the standard and the URL alphabet, with or without padding, and stops at the first '='.
// Other characters, line breaks included, are an error naming their position, and *out then holds
// the bytes decoded so far.
base::Error DecodeBase64(std::string_view text, std::string* out) {
  out->clear();
  unsigned v = 0;
  int bits = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    int d;
    if (c >= 'A' && c <= 'Z')
      d = c - 'A';
    else if (c >= 'a' && c <= 'z')
      d = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      d = c - '0' + 52;
    else if (c == '+' || c == '-')
      d = 62;
    else if (c == '/' || c == '_')
      d = 63;
    else if (c == '=')
      break;
    else
      return base::Errorf("illegal base64 data at input byte %d", static_cast<int64_t>(i));
    // v may overflow without harm, since at most its low 12 bits are still needed. For "TWE=": T
    // and W give 12 bits, of which 8 make 'M' and 4 stay; E brings them to 10, which makes 'a',
    // and the last 2 bits are dropped.
    v = (v << 6) | unsigned(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out->push_back(static_cast<char>((v >> bits) & 0xFF));
    }
  }
  return base::Error();
}

// Takes ownership of the key, which the destructor frees; the caller must not free it as well.
PrivateKey::PrivateKey(void* evp_pkey) : pkey_(evp_pkey) {}
PrivateKey::~PrivateKey() { EVP_PKEY_free(static_cast<EVP_PKEY*>(pkey_)); }

base::Error PrivateKey::FromPEM(std::string_view pem, std::shared_ptr<PrivateKey>* out) {
  BioPtr bio = MemBio(pem);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
  if (key == nullptr) return base::Errorf("no private key in PEM data: %s", OpenSSLReason());
  *out = std::make_shared<PrivateKey>(key);
  return base::Error();
}

// Signs in two calls: the first, without a buffer, reports the largest size the signature may
// have, the second writes it and sets n to the real size, to which the string is trimmed. The key
// has to be an RSA key for the result to be RS256.
base::Error PrivateKey::SignRS256(std::string_view data, std::string* signature) const {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  size_t n = 0;
  bool ok =
      md &&
      EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, static_cast<EVP_PKEY*>(pkey_)) == 1 &&
      EVP_DigestSign(md, nullptr, &n, reinterpret_cast<const unsigned char*>(data.data()),
                     data.size()) == 1;
  if (ok) {
    signature->resize(n);
    ok = EVP_DigestSign(md, reinterpret_cast<unsigned char*>(signature->data()), &n,
                        reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    signature->resize(n);
  }
  // Reached on success and failure alike; freeing a null context does nothing.
  EVP_MD_CTX_free(md);
  if (!ok) return base::Errorf("sign: %s", OpenSSLReason());
  return base::Error();
}

// The signature covers the encoded "header.claims" text, not the JSON, so the same string is
// signed and sent. *out is written only on success.
base::Error SignJWT(const PrivateKey& key, std::string_view header_json,
                    std::string_view claims_json, std::string* out) {
  std::string input = Base64URL(header_json) + "." + Base64URL(claims_json);
  std::string sig;
  if (auto err = key.SignRS256(input, &sig)) return err;
  *out = input + "." + Base64URL(sig);
  return base::Error();
}

// Success guarantees a key and at least one certificate. After an error *out may be partly filled
// and should not be used. The signing credential takes the first certificate as the leaf, so in
// PEM data the leaf has to come first.
base::Error ParseCertificates(std::string_view data, std::string_view password,
                              CertificateBundle* out) {
  *out = CertificateBundle();
  if (data.find("-----BEGIN") != std::string_view::npos) {
    BioPtr bio = MemBio(data);
    while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
      out->certificates_der.push_back(Der(cert));
      X509_free(cert);
    }
    // The loop ends when no further certificate is found, which OpenSSL records as an error; it
    // must not linger in the queue.
    ERR_clear_error();
    // The first BIO has been read to its end, so the key is searched from the start again and may
    // stand before or after the certificates.
    BioPtr kbio = MemBio(data);
    // OpenSSL expects a zero-terminated passphrase, which a string_view does not promise, hence
    // the copy.
    std::string pass(password);
    EVP_PKEY* key =
        PEM_read_bio_PrivateKey(kbio.get(), nullptr, nullptr, pass.empty() ? nullptr : pass.data());
    if (key == nullptr) {
      ERR_clear_error();
      return base::New("no private key found in PEM data");
    }
    // Handed to PrivateKey before the certificate check, so the early return below still frees it.
    out->key = std::make_shared<PrivateKey>(key);
    if (out->certificates_der.empty()) return base::New("no certificate found in PEM data");
    return base::Error();
  }
  BioPtr bio = MemBio(data);
  PKCS12* p12 = d2i_PKCS12_bio(bio.get(), nullptr);
  if (p12 == nullptr) {
    ERR_clear_error();
    return base::New("data is neither PEM nor PKCS #12");
  }
  EVP_PKEY* key = nullptr;
  X509* leaf = nullptr;
  STACK_OF(X509)* chain = nullptr;
  std::string pass(password);
  // On success key, leaf and chain belong to this function, and each may be null if the archive
  // lacks it.
  int ok = PKCS12_parse(p12, pass.c_str(), &key, &leaf, &chain);
  PKCS12_free(p12);
  if (ok != 1) {
    ERR_clear_error();
    return base::New("pkcs12: decryption password incorrect or archive damaged");
  }
  // The leaf, the certificate matching the key, goes in before the chain so that it is the front
  // element.
  if (leaf) {
    out->certificates_der.push_back(Der(leaf));
    X509_free(leaf);
  }
  for (int i = 0; chain && i < sk_X509_num(chain); ++i) {
    out->certificates_der.push_back(Der(sk_X509_value(chain, i)));
  }
  // Frees the stack and its certificates before the key check, so that returning there leaks
  // nothing; a null chain is accepted.
  sk_X509_pop_free(chain, X509_free);
  if (key == nullptr) return base::New("pkcs12: no private key in archive");
  out->key = std::make_shared<PrivateKey>(key);
  if (out->certificates_der.empty()) return base::New("pkcs12: no certificate in archive");
  return base::Error();
}

}  // namespace norq::cloud::crypto
