// ConnWrapper: a Conn that passes every operation to the connection inside
// it; the base of the wrappers that change one or two operations, as Go's
// embedding of net.Conn does.
//
// Thread-safety: that of the wrapped connection.
#pragma once

#include <memory>
#include <utility>

#include "quobe/transport/conn.h"

namespace norq::quobe::transport {

class ConnWrapper : public Conn {
 public:
  explicit ConnWrapper(std::shared_ptr<Conn> inner) : inner_(std::move(inner)) {}

  void ReadSome(char* buf, std::size_t len, IoHandler done) override {
    inner_->ReadSome(buf, len, std::move(done));
  }
  void WriteAll(const char* buf, std::size_t len, IoHandler done) override {
    inner_->WriteAll(buf, len, std::move(done));
  }
  base::Error SetReadDeadline(Deadline d) override { return inner_->SetReadDeadline(d); }
  base::Error SetWriteDeadline(Deadline d) override { return inner_->SetWriteDeadline(d); }
  base::Error Close() override { return inner_->Close(); }
  std::string RemoteAddr() const override { return inner_->RemoteAddr(); }
  std::string LocalAddr() const override { return inner_->LocalAddr(); }
  std::optional<std::string> RemoteTCPIP() const override { return inner_->RemoteTCPIP(); }
  boost::asio::io_context& Context() override { return inner_->Context(); }

  const std::shared_ptr<Conn>& Inner() const { return inner_; }

 private:
  std::shared_ptr<Conn> inner_;
};

}  // namespace norq::quobe::transport
