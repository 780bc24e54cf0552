/*
 * Reads and rewrites URLs through libcurl's URL handles, which UrlHandle frees on every return
 * path. Strings libcurl hands out are copied and released at once.
 */
#include "httpclient/target.h"

#include <curl/curl.h>

#include <memory>

namespace norq::httpclient {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

std::string UrlPart(CURLU* u, CURLUPart part) {
  char* s = nullptr;
  std::string out;
  if (curl_url_get(u, part, &s, 0) == CURLUE_OK && s != nullptr) out = s;
  // Reached with a null pointer when the part is absent; curl_free accepts that, and the result
  // stays empty.
  curl_free(s);
  return out;
}

}  // namespace

base::Error ParseTarget(std::string_view url, Target* out) {
  UrlHandle u(curl_url());
  if (u == nullptr) return base::New("cannot allocate a URL");
  const std::string text(url);
  // No flags are set, so a URL without a scheme is refused instead of having one guessed.
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0); rc != CURLUE_OK) {
    return base::New(curl_url_strerror(rc));
  }
  out->scheme = UrlPart(u.get(), CURLUPART_SCHEME);
  out->host = UrlPart(u.get(), CURLUPART_HOST);
  return base::Error();
}

std::string RedactedURL(const std::string& url) {
  // A password sits in the user part, which ends with "@".
  if (url.find('@') == std::string::npos) return url;
  UrlHandle u(curl_url());
  if (u == nullptr || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return url;
  }
  char* password = nullptr;
  const bool has_password = curl_url_get(u.get(), CURLUPART_PASSWORD, &password, 0) == CURLUE_OK;
  curl_free(password);
  if (!has_password) return url;
  if (curl_url_set(u.get(), CURLUPART_PASSWORD, "***", 0) != CURLUE_OK) return "<redacted>";
  return UrlPart(u.get(), CURLUPART_URL);
}

}  // namespace norq::httpclient
