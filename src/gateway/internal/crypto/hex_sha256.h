// HexSHA256: the identifier form of certificates and keys, the SHA-256
// digest as 64 lower-case hexadecimal digits.
//
// Thread-safety: a pure function, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace norq::gateway::internal::crypto {

// Each of the 32 digest bytes as two lower-case hexadecimal digits, high
// half first.
std::string HexSHA256(std::string_view data);

}  // namespace norq::gateway::internal::crypto
