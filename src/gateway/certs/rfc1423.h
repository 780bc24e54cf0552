// The legacy PEM encryption of RFC 1423, as OpenSSL's "traditional" key
// files use it: a "DEK-Info" header naming the cipher and the hexadecimal
// initialisation vector, a key derived from the password with MD5, CBC
// mode and RFC 1423 padding. Failures carry the texts gateways know from
// Go's crypto/x509.
//
// The DES ciphers live in OpenSSL 3's legacy provider. It is loaded once,
// beside the default provider, into a library context of this module's own,
// so the rest of the process keeps OpenSSL's default algorithm set.
//
// Thread-safety: safe from any thread; the providers are loaded on first
// use under the C++ static-initialisation guard.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "gateway/certs/pem.h"

namespace norq::gateway::certs {

inline constexpr std::string_view kDEKInfoHeader = "DEK-Info";

inline constexpr std::string_view kErrMalformedDEKInfo = "x509: malformed DEK-Info header";
inline constexpr std::string_view kErrUnknownEncryptionMode = "x509: unknown encryption mode";
inline constexpr std::string_view kErrIncorrectIVSize = "x509: incorrect IV size";
inline constexpr std::string_view kErrNotBlockMultiple =
    "x509: encrypted PEM data is not a multiple of the block size";
inline constexpr std::string_view kErrIncorrectPassword = "x509: decryption password incorrect";

// Whether block carries the "DEK-Info" header of an encrypted block.
bool IsEncryptedPEMBlock(const Block& block);

// Decrypts the body of block with password into *plain, checking and
// removing the padding. The padding is the only test of the password here:
// a wrong password passes it about once in 256 tries for an 8-byte block
// cipher, so callers check what the plain text holds.
base::Error DecryptPEMBlock(const Block& block, std::string_view password, std::string* plain);

}  // namespace norq::gateway::certs
