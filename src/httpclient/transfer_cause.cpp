/*
 * Turns the libcurl code of a failed transfer into an error shaped like Go's, nesting the system
 * call's error in the dial, read or write that met it. The handle supplies the peer's address and
 * the errno, so it must still hold the finished transfer's state.
 */
#include "httpclient/transfer_cause.h"

#include <cerrno>
#include <string>

#include "base/io_errors.h"
#include "httpclient/errors.h"

namespace norq::httpclient {

namespace {

// The peer's address as Go's OpError names it: "ip:port".
std::string PeerAddress(CURL* h) {
  char* ip = nullptr;
  long port = 0;
  curl_easy_getinfo(h, CURLINFO_PRIMARY_IP, &ip);
  curl_easy_getinfo(h, CURLINFO_PRIMARY_PORT, &port);
  // No address is known when the transfer never got as far as a peer.
  if (ip == nullptr || *ip == '\0') return "";
  return std::string(ip) + ":" + std::to_string(port);
}

}  // namespace

base::Error NetCause(CURL* h, CURLcode code) {
  long os_errno = 0;
  curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_errno);
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      // Without a recorded errno the connect is reported as refused, since the system error needs
      // some number.
      return base::Error::From<OpError>(
          "dial", "tcp", PeerAddress(h),
          base::Error::From<SyscallError>("connect", os_errno ? int(os_errno) : ECONNREFUSED));
    case CURLE_COULDNT_RESOLVE_HOST:
      return base::Error::From<OpError>("dial", "tcp", "", base::New(curl_easy_strerror(code)));
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      // An errno of 0 leaves no system call to blame, so the failure reads as EOF, like an empty
      // answer.
      if (os_errno != 0) {
        const char* op = code == CURLE_SEND_ERROR ? "write" : "read";
        return base::Error::From<OpError>(op, "tcp", PeerAddress(h),
                                          base::Error::From<SyscallError>(op, int(os_errno)));
      }
      return base::ErrEOF;
    case CURLE_GOT_NOTHING:
      return base::ErrEOF;
    default:
      return base::New(curl_easy_strerror(code));
  }
}

}  // namespace norq::httpclient
