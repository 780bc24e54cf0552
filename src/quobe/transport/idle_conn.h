// IdleConn: a connection that a silent client loses. Every read first moves
// the read deadline to now plus the time-out; a read that ends because that
// deadline passed reports the end of the stream instead of a time-out, so
// the server closes the connection without an error line.
//
// Thread-safety: as Conn.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/duration.h"
#include "quobe/transport/conn_wrapper.h"

namespace norq::quobe::transport {

// Told the peer's address when an idle connection is given up; the program
// writes its debug line through it.
using IdleCloseLogger = std::function<void(const std::string& remote_addr)>;

class IdleConn : public ConnWrapper {
 public:
  IdleConn(std::shared_ptr<Conn> inner, base::Duration timeout, IdleCloseLogger log);

  void ReadSome(char* buf, std::size_t len, IoHandler done) override;

 private:
  base::Duration timeout_;
  IdleCloseLogger log_;
};

}  // namespace norq::quobe::transport
