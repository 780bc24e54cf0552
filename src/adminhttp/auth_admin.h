// authAdminMiddleware: the secret check in front of the protected
// administrative routes. A request passes when its "X-Vorl-Authorization"
// header (name in any case; missing reads as empty) equals the secret byte
// for byte; otherwise it gets 401 with a JSON error and a warn line.
//
// The comparison takes the same time wherever the first differing byte
// lies, so that the secret cannot be guessed from answer times.
//
// Thread-safety: the returned handler holds only the secret and the next
// handler, and may be called from any thread.
#pragma once

#include <string>
#include <string_view>

#include "httphandler/handler.h"

namespace norq::adminhttp {

inline constexpr char kAuthHeader[] = "X-Vorl-Authorization";
inline constexpr char kInvalidAdminKey[] =
    "Attempted administrative access with invalid or missing key!";

// Whether given equals secret, in time independent of where they differ.
bool SecretMatches(std::string_view given, std::string_view secret);

httphandler::Handler authAdminMiddleware(std::string secret, httphandler::Handler next);

}  // namespace norq::adminhttp
