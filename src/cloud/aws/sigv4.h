// AWS Signature Version 4: the canonical request, the string to sign, the
// derived signing key and the Authorization header, for requests whose
// credentials travel in headers.
//
// Paths are encoded once, as every service except S3 expects; query names
// and values are decoded and encoded again in RFC 3986 form and sorted;
// header values are trimmed with inner runs of blanks collapsed, and
// repeated headers are joined with commas in their order.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "base/time.h"
#include "cloud/aws/credentials.h"
#include "httpclient/client.h"

namespace norq::cloud::aws {

// The request as the signer sees it: the method, the path and the raw query
// (without "?"), the headers to sign (Host among them) and the payload.
struct SigningInput {
  std::string method;
  std::string path;
  std::string query;
  httpclient::Headers headers;
  std::string payload;
};

struct Signature {
  std::string canonical_request;
  std::string string_to_sign;
  std::string authorization;  // the Authorization header's value
};

// Signs with the request time `when` (whose X-Amz-Date header the caller
// has put among the headers).
Signature Sign(const SigningInput& in, const Credentials& creds, std::string_view region,
               std::string_view service, const base::Time& when);

// "20150830T123600Z".
std::string AmzDate(const base::Time& when);

// Adds X-Amz-Date, X-Amz-Security-Token (with a session token) and
// Authorization to req, signing its method, URL, every header it has then
// and its body.
base::Error SignRequest(httpclient::Request* req, const Credentials& creds, std::string_view region,
                        std::string_view service, const base::Time& when);

}  // namespace norq::cloud::aws
