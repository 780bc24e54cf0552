/*
 * Builds the shared error values and tells transport failures from other errors by looking for a
 * NetError.
 */
#include "redis/errors.h"

namespace norq::redis {

const base::Error ErrNil = base::New(std::string(kNilText));
const base::Error ErrClosed = base::New(std::string(kClosedText));
const base::Error ErrPoolTimeout = base::New(std::string(kPoolTimeoutText));

// Without a space, find gives npos and the whole text is returned. The view points into text_, so
// it must not outlive this error.
std::string_view ServerError::Kind() const {
  std::string_view t = text_;
  return t.substr(0, t.find(' '));
}

base::Error MakeNetError(std::string text, bool timeout) {
  return base::Error::From<NetError>(std::move(text), timeout);
}

bool IsNetError(const base::Error& err) { return base::As<NetError>(err) != nullptr; }

bool IsTimeout(const base::Error& err) {
  const NetError* ne = base::As<NetError>(err);
  return ne != nullptr && ne->Timeout();
}

}  // namespace norq::redis
