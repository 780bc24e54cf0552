#include "quobe/transport/counting_conn.h"

namespace norq::quobe::transport {

CountingConn::CountingConn(std::shared_ptr<Conn> inner, std::function<void()> release)
    : ConnWrapper(std::move(inner)), release_(std::move(release)) {}

// A wrapper dropped without Close would keep its slot for ever; the socket
// closes with it anyway, so the slot goes back too.
CountingConn::~CountingConn() { std::call_once(once_, release_); }

base::Error CountingConn::Close() {
  base::Error err = Inner()->Close();
  std::call_once(once_, release_);
  return err;
}

}  // namespace norq::quobe::transport
