/*
 * Hashes the input in one call, then spells each digest byte through a digit table.
 */
#include "gateway/internal/crypto/hex_sha256.h"

#include <openssl/sha.h>

namespace norq::gateway::internal::crypto {

std::string HexSHA256(std::string_view data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * sizeof digest);
  for (const unsigned char b : digest) {
    // Byte 0xe3 gives kDigits[14], 'e', then kDigits[3], '3'.
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0f];
  }
  return out;
}

}  // namespace norq::gateway::internal::crypto
