/*
 * Serves the bytes given at construction first, over as many reads as the caller's buffers need,
 * and then passes reads on to the inner connection.
 */
#include "quobe/transport/custom_conn.h"

#include <algorithm>
#include <cstring>

namespace norq::quobe::transport {

CustomConn::CustomConn(std::shared_ptr<Conn> inner, std::string already_read)
    : ConnWrapper(std::move(inner)), replay_(std::move(already_read)) {}

void CustomConn::ReadSome(char* buf, std::size_t len, IoHandler done) {
  if (replayed_ == replay_.size()) {
    Inner()->ReadSome(buf, len, std::move(done));
    return;
  }
  // With 10 bytes stored and 4-byte buffers, reads return 4, 4 and 2.
  std::size_t n = std::min(len, replay_.size() - replayed_);
  std::memcpy(buf, replay_.data() + replayed_, n);
  replayed_ += n;
  // Completions never run inside the call that started them.
  Dispatch([done = std::move(done), n] { done({}, n); });
}

}  // namespace norq::quobe::transport
