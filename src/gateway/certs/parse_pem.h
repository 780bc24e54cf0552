// ParsePEM: every PEM block of a text, with the blocks encrypted by the
// legacy PEM encryption decrypted with the shared secret. The RPC key
// lookup hands the result, re-encoded (pem.h), to gateways.
//
// Thread-safety: a pure function, safe from any thread.
#pragma once

#include <string_view>
#include <vector>

#include "base/error.h"
#include "gateway/certs/pem.h"

namespace norq::gateway::certs {

// How the types of private-key blocks end ("RSA PRIVATE KEY", "EC PRIVATE
// KEY", "PRIVATE KEY").
inline constexpr std::string_view kPrivateKeySuffix = "PRIVATE KEY";

// The blocks of data in order of appearance; text outside blocks is
// ignored and data without blocks gives none. A block with a "DEK-Info"
// header is decrypted with secret as the password: it then holds the plain
// bytes, no headers, and its type loses the first "ENCRYPTED ". A
// decrypted private key must parse (PKCS #1, PKCS #8 or SEC 1), since a
// wrong secret can pass the padding check and leave garbage; otherwise the
// call fails with "x509: decryption password incorrect". Any decryption
// failure ends the call, and *blocks is then left unchanged. The secret is
// never part of an error text.
base::Error ParsePEM(std::string_view data, std::string_view secret, std::vector<Block>* blocks);

}  // namespace norq::gateway::certs
