/*
 * Turns PEM text into a TLSCertificate: ParsePEM yields the blocks, one loop sorts them into chain
 * and key, and only then is the first chain entry parsed as the leaf. A bad key is therefore
 * reported before a missing or malformed certificate. The result grows in a local value that is
 * moved into *cert last, so an early return leaves the caller's object untouched.
 */
#include "gateway/certs/tls_certificate.h"

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include "gateway/certs/parse_pem.h"
#include "gateway/certs/private_key.h"
#include "gateway/internal/crypto/hex_sha256.h"

namespace norq::gateway::certs {
namespace {

constexpr std::string_view kCertificateType = "CERTIFICATE";

// d2i_X509 with nothing left over, as Go's x509.ParseCertificate wants.
std::shared_ptr<X509> ParseX509(std::string_view der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  X509* raw = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  // Empties the thread's OpenSSL error queue, so a failed parse is not reported by a later,
  // unrelated call.
  ERR_clear_error();
  if (raw == nullptr) return nullptr;
  std::shared_ptr<X509> cert(raw, X509_free);
  // d2i_X509 moves p past the bytes it consumed, so p short of the end means trailing data. cert
  // already owns the object and frees it on this return.
  if (p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) return nullptr;
  return cert;
}

std::vector<Extension> ExtensionsOf(X509* cert) {
  std::vector<Extension> out;
  const int n = X509_get_ext_count(cert);
  for (int i = 0; i < n; ++i) {
    X509_EXTENSION* ext = X509_get_ext(cert, i);
    Extension e;
    char oid[128];
    const int len = OBJ_obj2txt(oid, sizeof oid, X509_EXTENSION_get_object(ext), 1);
    // OBJ_obj2txt returns the length the whole text needs, even if it was cut, so 128 or more
    // leaves Id empty rather than truncated.
    if (len > 0 && static_cast<size_t>(len) < sizeof oid) e.Id.assign(oid, len);
    e.Critical = X509_EXTENSION_get_critical(ext) > 0;
    const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(ext);
    e.Value.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                   static_cast<size_t>(ASN1_STRING_length(data)));
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace

base::Error ParsePEMCertificate(std::string_view data, std::string_view secret,
                                TLSCertificate* cert) {
  std::vector<Block> blocks;
  if (base::Error err = ParsePEM(data, secret, &blocks)) return err;

  TLSCertificate out;
  for (const Block& block : blocks) {
    if (block.Type == kCertificateType) {
      out.Certificate.push_back(block.Bytes);
    } else if (std::string_view(block.Type).ends_with(kPrivateKeySuffix)) {
      if (base::Error err = parsePrivateKey(block.Bytes, &out.PrivateKey)) return err;
    }
  }
  if (out.Certificate.empty()) return base::New(std::string(kErrNoCertificateBlock));

  out.Leaf.Parsed = ParseX509(out.Certificate.front());
  if (!out.Leaf.Parsed) return base::New(std::string(kErrMalformedCertificate));
  // The leaf's hash, not the last block's: with the last, every
  // certificate issued under one root would get the root's identifier.
  out.Leaf.Extensions.push_back({"", false, internal::crypto::HexSHA256(out.Certificate.front())});
  for (Extension& e : ExtensionsOf(out.Leaf.Parsed.get())) {
    out.Leaf.Extensions.push_back(std::move(e));
  }
  *cert = std::move(out);
  return base::Error();
}

}  // namespace norq::gateway::certs
