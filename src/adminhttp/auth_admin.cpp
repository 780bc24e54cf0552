/*
 * Wraps a handler in a secret check: SecretMatches compares the request's header with the
 * configured secret, and the returned lambda either passes the request to next or logs a warning
 * and answers 401 itself, without calling next.
 */
#include "adminhttp/auth_admin.h"

#include <openssl/crypto.h>

#include "adminhttp/log.h"

namespace norq::adminhttp {

bool SecretMatches(std::string_view given, std::string_view secret) {
  // Only the length may show in the time taken, as with Go's
  // subtle.ConstantTimeCompare.
  return given.size() == secret.size() &&
         CRYPTO_memcmp(given.data(), secret.data(), secret.size()) == 0;
}

httphandler::Handler authAdminMiddleware(std::string secret, httphandler::Handler next) {
  // Both arguments are moved into the closure, which outlives this call.
  return [secret = std::move(secret), next = std::move(next)](const httphandler::Request& req) {
    if (SecretMatches(req.Header(kAuthHeader), secret)) return next(req);
    log.Warn(kInvalidAdminKey);
    httphandler::Response r;
    r.status = 401;
    r.content_type = httphandler::kContentTypeJSON;
    r.body = std::string("{\"error\":\"") + kInvalidAdminKey + "\"}\n";
    return r;
  };
}

}  // namespace norq::adminhttp
