// CustomConn: a connection whose first reads give back bytes that were
// already taken from the peer (the start of a stream that turned out to
// carry no preamble), then read on from the connection inside it.
//
// Thread-safety: as Conn.
#pragma once

#include <memory>
#include <string>

#include "quobe/transport/conn_wrapper.h"

namespace norq::quobe::transport {

class CustomConn : public ConnWrapper {
 public:
  CustomConn(std::shared_ptr<Conn> inner, std::string already_read);

  void ReadSome(char* buf, std::size_t len, IoHandler done) override;

 private:
  std::string replay_;
  std::size_t replayed_ = 0;
};

}  // namespace norq::quobe::transport
