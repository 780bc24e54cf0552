/*
 * Builds a loader read function that owns its HTTP client and fetches a location with one call to
 * it, filling the caller's string only on success.
 */
#include "openapi3/http_reader.h"

#include "base/gofmt.h"

namespace norq::openapi3 {

ReadFromURIFunc ReadFromHTTP(httpclient::Client client) {
  return [client = std::move(client)](Loader&, const URI& location, std::string* out) {
    if (location.Scheme.empty() || location.Host.empty()) return ErrURINotSupported;
    httpclient::Request req;
    req.url = location.String();
    httpclient::Response resp;
    if (base::Error err = client.Do(base::Background(), req, &resp)) return err;
    // 400 is the first status that fails; a 3xx that gets this far counts as success.
    if (resp.status > 399) {
      return base::Errorf("error loading %q: request returned status code %d", req.url,
                          resp.status);
    }
    *out = std::move(resp.body);
    return base::Error();
  };
}

}  // namespace norq::openapi3
