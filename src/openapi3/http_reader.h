// The HTTP reader of external documents: a GET of the location through an
// HTTP client, the body on any status below 400.
//
// Thread-safety: the reader holds an immutable client and may run from any
// number of threads at once.
#pragma once

#include "httpclient/client.h"
#include "openapi3/loader.h"

namespace norq::openapi3 {

// Locations without a scheme or without a host are ErrURINotSupported;
// a status above 399 is "error loading %q: request returned status code %d".
// The client bounds each request by its time-out, since a loader's read of
// an external document must not hang a load forever.
ReadFromURIFunc ReadFromHTTP(httpclient::Client client);

}  // namespace norq::openapi3
