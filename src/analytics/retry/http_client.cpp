/*
 * Performs one HTTP request per call through libcurl and reports failures in the shape of Go's
 * errors. Do sets up a new handle, and callbacks gather the body, note the end of the headers and
 * watch the context during the transfer. A failure before the head is complete becomes a URLError
 * around the error that Cause builds; a later one still gives a response, but with a body whose
 * read fails. Handles are not shared between calls, so connections are not reused.
 */
#include "analytics/retry/http_client.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/strconv.h"
#include "runtime/blocking_region.h"

namespace norq::analytics::retry {

base::Error BytesBody::ReadAll(std::string* out) {
  out->clear();
  // The data is moved out, so a second read gives an empty string and no error.
  if (!read_) *out = std::move(data_);
  read_ = true;
  return {};
}

std::string SyscallError::Message() const {
  std::string text = std::strerror(Errno);
  // Go spells errno texts in lower case.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = char(text[0] - 'A' + 'a');
  return Syscall + ": " + text;
}

bool SyscallError::Temporary() const {
  // Every time-out counts as temporary as well. ECONNREFUSED is not listed, so a refused
  // connection answers false.
  return Errno == EINTR || Errno == EMFILE || Errno == ENFILE || Errno == ECONNRESET ||
         Errno == ECONNABORTED || Timeout();
}

bool SyscallError::Timeout() const {
  // POSIX lets EAGAIN and EWOULDBLOCK differ, so both are named although they are equal on Linux.
  return Errno == EAGAIN || Errno == EWOULDBLOCK || Errno == ETIMEDOUT;
}

std::string URLError::Message() const { return Op + " " + base::Quote(URL) + ": " + Err.Message(); }

std::string OpError::Message() const {
  std::string s = Op + " " + Net;
  // With an address the text reads "read tcp h:1: ...", without one "dial tcp: ...".
  if (!Addr.empty()) s += " " + Addr;
  return s + ": " + Err.Message();
}

bool OpError::Temporary() const {
  // Asks the direct cause only; one that does not implement tempError counts as not temporary.
  const auto* t = dynamic_cast<const tempError*>(Err.Impl());
  return t != nullptr && t->Temporary();
}

namespace {

void GlobalInit() {
  static std::once_flag once;
  // curl_easy_init would otherwise do this setup itself, which is not reliable when several
  // threads make their first request together.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Go's url.Error prints the method with its first letter only in capitals.
std::string GoMethod(const std::string& method) {
  std::string out;
  for (size_t i = 0; i < method.size(); ++i) {
    char c = method[i];
    // "POST" becomes "Post"; characters other than capital letters stay as they are.
    out.push_back(i > 0 && c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
  }
  return out;
}

struct Transfer {
  std::string body;
  bool headers_done = false;
};

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  static_cast<Transfer*>(user)->body.append(data, size * n);
  // libcurl treats any return value other than the size it passed as a write error and aborts, so
  // the full size is returned.
  return size * n;
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  // The blank line ends the head. Until it has been seen, Do treats a failed transfer as having no
  // response.
  if (line == "\r\n" || line == "\n") t->headers_done = true;
  return size * n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A non-zero result makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, which Cause turns into
  // the context's error.
  return static_cast<const base::Context*>(user)->IsDone() ? 1 : 0;
}

// A response body whose transfer broke after the status arrived.
class FailedBody : public Body {
 public:
  FailedBody(std::string partial, base::Error err)
      : partial_(std::move(partial)), err_(std::move(err)) {}
  base::Error ReadAll(std::string* out) override {
    *out = std::move(partial_);
    // The bytes that did arrive are handed over together with the error, so the caller can still
    // use them.
    return err_;
  }

 private:
  std::string partial_;
  base::Error err_;
};

// Owns the handle and both lists. libcurl keeps only pointers to the lists, so they have to last
// until the transfer is over; freeing a null list or handle does nothing.
struct Easy {
  CURL* h = curl_easy_init();
  curl_slist* headers = nullptr;
  curl_slist* connect_to = nullptr;
  ~Easy() {
    curl_slist_free_all(headers);
    curl_slist_free_all(connect_to);
    curl_easy_cleanup(h);
  }
};

std::string HostPort(CURL* h) {
  char* ip = nullptr;
  long port = 0;
  curl_easy_getinfo(h, CURLINFO_PRIMARY_IP, &ip);
  curl_easy_getinfo(h, CURLINFO_PRIMARY_PORT, &port);
  // No address is known when no connection was made; OpError then leaves it out of its text.
  if (ip == nullptr || *ip == '\0') return "";
  return std::string(ip) + ":" + std::to_string(port);
}

// The Go-shaped cause of a failed transfer.
base::Error Cause(CURL* h, CURLcode code, const base::Context& ctx) {
  long os_errno = 0;
  curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_errno);
  switch (code) {
    case CURLE_ABORTED_BY_CALLBACK:
      return ctx.Err() ? ctx.Err() : base::Canceled;
    case CURLE_OPERATION_TIMEDOUT:
      return base::Error::From<TimeoutError>();
    case CURLE_COULDNT_CONNECT:
      // libcurl may fail to connect without recording an errno; ECONNREFUSED is used in that case.
      return base::Error::From<OpError>(
          "dial", "tcp", HostPort(h),
          base::Error::From<SyscallError>("connect", os_errno ? int(os_errno) : ECONNREFUSED));
    case CURLE_COULDNT_RESOLVE_HOST:
      return base::Error::From<OpError>("dial", "tcp", "", base::New(curl_easy_strerror(code)));
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      // Only a recorded errno gives an error that can be temporary, such as ECONNRESET. Without
      // one the connection is reported as ended, with a plain "EOF".
      if (os_errno != 0) {
        return base::Error::From<OpError>(
            code == CURLE_SEND_ERROR ? "write" : "read", "tcp", HostPort(h),
            base::Error::From<SyscallError>(code == CURLE_SEND_ERROR ? "write" : "read",
                                            int(os_errno)));
      }
      return base::New("EOF");
    case CURLE_GOT_NOTHING:
      return base::New("EOF");
    default:
      return base::New(curl_easy_strerror(code));
  }
}

// Aims the transfer at url but verifies (and names in SNI) the server as
// serverName: curl checks the name of the URL's host, so the URL names
// serverName, the connection goes to the real host, and the Host header
// keeps the real authority.
void AimAtServerName(Easy& e, const std::string& url, const std::string& serverName) {
  CURLU* u = curl_url();
  if (u == nullptr) return;
  char *host = nullptr, *port = nullptr, *explicitPort = nullptr, *renamed = nullptr;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_HOST, serverName.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_URL, &renamed, 0) == CURLUE_OK) {
    curl_url_get(u, CURLUPART_PORT, &explicitPort, 0);
    // libcurl copies string options, so renamed can be freed below; the connect_to list is not
    // copied and stays with e.
    curl_easy_setopt(e.h, CURLOPT_URL, renamed);
    e.connect_to = curl_slist_append(e.connect_to,
                                     (serverName + ":" + port + ":" + host + ":" + port).c_str());
    curl_easy_setopt(e.h, CURLOPT_CONNECT_TO, e.connect_to);
    std::string authority = host;
    if (explicitPort != nullptr) authority += std::string(":") + explicitPort;
    e.headers = curl_slist_append(e.headers, ("Host: " + authority).c_str());
  }
  curl_free(host);
  curl_free(port);
  curl_free(explicitPort);
  curl_free(renamed);
  curl_url_cleanup(u);
}

void SetTLS(Easy& e, const CurlTLSOptions& tls) {
  if (!tls.ca_file.empty()) curl_easy_setopt(e.h, CURLOPT_CAINFO, tls.ca_file.c_str());
  if (!tls.cert_file.empty()) curl_easy_setopt(e.h, CURLOPT_SSLCERT, tls.cert_file.c_str());
  if (!tls.key_file.empty()) curl_easy_setopt(e.h, CURLOPT_SSLKEY, tls.key_file.c_str());
  // The certificate chain and the host name are separate checks, so skipping verification has to
  // switch off both.
  if (tls.insecure_skip_verify) {
    curl_easy_setopt(e.h, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(e.h, CURLOPT_SSL_VERIFYHOST, 0L);
  }
}

}  // namespace

base::Error CurlHTTPClient::Do(const Request& req, Response* resp) const {
  GlobalInit();
  *resp = Response();
  Easy e;
  if (e.h == nullptr) return base::New("curl_easy_init failed");
  Transfer t;
  std::string body;
  if (req.Body) {
    if (base::Error err = req.Body->ReadAll(&body)) {
      return base::Error::From<URLError>(GoMethod(req.Method), req.URL, err);
    }
  }
  curl_easy_setopt(e.h, CURLOPT_URL, req.URL.c_str());
  curl_easy_setopt(e.h, CURLOPT_CUSTOMREQUEST, req.Method.c_str());
  // Keeps libcurl from using signals for its time-outs, which would disturb a program with several
  // threads.
  curl_easy_setopt(e.h, CURLOPT_NOSIGNAL, 1L);
  // A URL with another scheme, such as file, fails instead of being fetched.
  curl_easy_setopt(e.h, CURLOPT_PROTOCOLS_STR, "http,https");
  if (req.Body) {
    // libcurl does not copy these bytes, so body must stay unchanged until curl_easy_perform
    // returns.
    curl_easy_setopt(e.h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(e.h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
  } else if (req.Method == "HEAD") {
    // CUSTOMREQUEST changes only the method's name; without NOBODY libcurl would wait for a body
    // that a HEAD response does not have.
    curl_easy_setopt(e.h, CURLOPT_NOBODY, 1L);
  }
  for (const auto& [k, v] : req.Header)
    e.headers = curl_slist_append(e.headers, (k + ": " + v).c_str());
  SetTLS(e, tls_);
  // Has to follow the CURLOPT_URL call above, whose value it replaces, and precede
  // CURLOPT_HTTPHEADER, which needs the finished list.
  if (!tls_.server_name.empty()) AimAtServerName(e, req.URL, tls_.server_name);
  // libcurl would otherwise wait for a "100 Continue" before larger bodies.
  e.headers = curl_slist_append(e.headers, "Expect:");
  curl_easy_setopt(e.h, CURLOPT_HTTPHEADER, e.headers);
  curl_easy_setopt(e.h, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(e.h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e.h, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(e.h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e.h, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(e.h, CURLOPT_XFERINFODATA, &req.Context);
  // Progress calls are off by default, and without them OnProgress would not run and a cancelled
  // context would go unnoticed.
  curl_easy_setopt(e.h, CURLOPT_NOPROGRESS, 0L);
  long timeout_ms = long(timeout_.Nanoseconds() / 1000000);
  if (auto deadline = req.Context.Deadline()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline -
                                                                      base::Context::Clock::now())
                    .count();
    // A deadline that has passed gives 1 ms, since 0 means no limit to libcurl. The shorter limit
    // wins: a 300 ms time-out with 200 ms left on the context gives 200.
    long ctx_ms = left > 1 ? long(left) : 1;
    if (timeout_ms == 0 || ctx_ms < timeout_ms) timeout_ms = ctx_ms;
  }
  if (timeout_ms > 0) curl_easy_setopt(e.h, CURLOPT_TIMEOUT_MS, timeout_ms);

  CURLcode code;
  {
    runtime::BlockingRegion region;
    code = curl_easy_perform(e.h);
  }
  long status = 0;
  curl_easy_getinfo(e.h, CURLINFO_RESPONSE_CODE, &status);
  // A connection reset before the head is an error here; a 500 whose body stops halfway goes on
  // below as a response with status 500.
  if (code != CURLE_OK && !(t.headers_done && status > 0)) {
    base::Error cause = Cause(e.h, code, req.Context);
    // The limit given to libcurl may have come from the context's deadline, so the error of a
    // finished context replaces the general time-out.
    if (code == CURLE_OPERATION_TIMEDOUT && req.Context.IsDone() && req.Context.Err()) {
      cause = req.Context.Err();
    }
    return base::Error::From<URLError>(GoMethod(req.Method), req.URL, cause);
  }
  resp->StatusCode = status;
  if (code != CURLE_OK) {
    resp->Body = std::make_shared<FailedBody>(std::move(t.body), base::New("unexpected EOF"));
  } else {
    resp->Body = std::make_shared<BytesBody>(std::move(t.body));
  }
  return {};
}

}  // namespace norq::analytics::retry
