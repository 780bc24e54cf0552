// CountingConn: a connection that holds one of the listener's connection
// slots and gives it back exactly once, when it is first closed, whoever
// closes it and however often.
//
// Thread-safety: as Conn; Close may race with itself safely.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "quobe/transport/conn_wrapper.h"

namespace norq::quobe::transport {

class CountingConn : public ConnWrapper {
 public:
  CountingConn(std::shared_ptr<Conn> inner, std::function<void()> release);
  ~CountingConn() override;

  base::Error Close() override;

 private:
  std::once_flag once_;
  std::function<void()> release_;
};

}  // namespace norq::quobe::transport
