// One connection to a server: the stream, its read buffer and the state that
// decides whether it may go back to a pool.
//
// Opening a connection authenticates it (AUTH with the static or the
// callback's credentials), selects the database and runs the on-connect hook.
// A transport or protocol failure marks the connection broken: it is then
// discarded, never reused, since the reply stream may be out of step.
//
// Thread-safety: one thread at a time; Shutdown may be called from any thread
// to wake a reader blocked on it.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "redis/deadline.h"
#include "redis/options.h"
#include "redis/reply.h"
#include "redis/resp_writer.h"
#include "redis/stream.h"

namespace norq::redis {

class Conn {
 public:
  // Dials addr with the settings of opts and prepares the connection.
  static base::Error Open(std::shared_ptr<const Options> opts, const std::string& addr,
                          Deadline deadline, std::unique_ptr<Conn>* out);

  // Sends the commands in one write and reads one reply per command, in
  // order. Server error replies are left in the replies; only transport and
  // protocol failures are returned (and break the connection).
  base::Error Pipeline(const std::vector<Command>& cmds, Deadline deadline,
                       std::vector<Reply>* replies);
  base::Error Do(const Command& cmd, Deadline deadline, Reply* reply);

  base::Error Write(const std::vector<Command>& cmds, Deadline deadline);
  // Reads the next reply; with_timeout false waits until deadline only, as a
  // subscriber waiting for messages must.
  base::Error Read(Deadline deadline, bool with_timeout, Reply* reply);

  // Closes the socket for reading and writing; a blocked Read returns.
  void Shutdown();

  bool Broken() const { return broken_; }
  const std::string& Addr() const { return addr_; }
  Clock::time_point LastUsed() const { return last_used_; }
  uint64_t Generation() const { return generation_; }
  void SetGeneration(uint64_t g) { generation_ = g; }

 private:
  Conn(std::shared_ptr<const Options> opts, std::string addr, std::unique_ptr<Stream> stream);
  base::Error Init(Deadline deadline);
  base::Error Fail(base::Error err);

  std::shared_ptr<const Options> opts_;
  std::string addr_;
  std::unique_ptr<Stream> stream_;
  std::string buf_;
  size_t buf_pos_ = 0;
  bool broken_ = false;
  std::atomic<bool> shut_{false};
  Clock::time_point last_used_;
  uint64_t generation_ = 0;
};

}  // namespace norq::redis
