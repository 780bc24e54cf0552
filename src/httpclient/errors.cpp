/*
 * Builds the error texts from the outside in, each wrapper printing its own fields and then its
 * cause's message, and answers whether a failure may pass.
 */
#include "httpclient/errors.h"

#include "base/ascii.h"
#include "base/errno_text.h"
#include "base/strconv.h"

namespace norq::httpclient {

std::string SyscallError::Message() const { return Syscall + ": " + base::ErrnoText(Errno); }

bool SyscallError::Temporary() const {
  return Errno == EINTR || Errno == EMFILE || Errno == ENFILE || Errno == ECONNRESET ||
         Errno == ECONNABORTED || Timeout();
}

bool SyscallError::Timeout() const {
  return Errno == EAGAIN || Errno == EWOULDBLOCK || Errno == ETIMEDOUT;
}

std::string URLError::Message() const { return Op + " " + base::Quote(URL) + ": " + Err.Message(); }

std::string OpError::Message() const {
  std::string s = Op + " " + Net;
  if (!Addr.empty()) s += " " + Addr;
  return s + ": " + Err.Message();
}

bool OpError::Temporary() const {
  // The cast gives null for a cause that does not implement TemporaryError, which then counts as
  // lasting.
  const auto* t = dynamic_cast<const TemporaryError*>(Err.Impl());
  return t != nullptr && t->Temporary();
}

std::string ErrorOp(const std::string& method) {
  if (method.empty()) return "Get";
  // A method with bytes outside printable ASCII is printed as it is.
  for (char c : method) {
    if (c < ' ' || c > '~') return method;
  }
  // "POST" becomes "Post", while "get" stays "get" because the first letter is not raised.
  return method.substr(0, 1) + base::ToLowerASCII(std::string_view(method).substr(1));
}

}  // namespace norq::httpclient
