// A subscription: one dedicated connection that receives pushed messages.
//
// The connection is opened, and every channel subscribed, when the
// subscription is made; when it later breaks (the server closed it, a
// network fault), Receive reports that error once and the next Receive dials
// again and subscribes to the same channels, so a consumer that keeps calling
// Receive survives server restarts and CLIENT KILL.
//
// Thread-safety: one thread may Receive at a time; Close may be called from
// any thread and wakes a blocked Receive, which then returns ErrClosed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"
#include "redis/conn.h"
#include "redis/deadline.h"

namespace norq::redis {

// One value pushed on a subscription connection.
struct PubSubMessage {
  enum class Kind {
    kSubscription,  // kind "subscribe", "unsubscribe", ... with channel and count
    kMessage,       // a published message: channel (and pattern), payload
    kPong,          // the reply to a PING on the connection: payload
    kOther,         // anything else, kept in raw
  };
  Kind kind = Kind::kOther;
  std::string type;  // the push's own first word ("subscribe", "message", "pmessage")
  std::string channel;
  std::string pattern;
  std::string payload;
  int64_t count = 0;
  Reply raw;
};

// Reads a push reply into a message.
PubSubMessage ToPubSubMessage(Reply reply);

class PubSub {
 public:
  using Dialer = std::function<base::Error(Deadline, std::unique_ptr<Conn>*)>;

  // Dials and subscribes at once; a failure is kept for the first Receive.
  PubSub(Dialer dial, std::vector<std::string> channels);
  ~PubSub();
  PubSub(const PubSub&) = delete;
  PubSub& operator=(const PubSub&) = delete;

  // The next pushed value, waiting until deadline (kNoDeadline: no limit).
  base::Error Receive(Deadline deadline, PubSubMessage* msg);
  // Ends the subscription and closes its connection.
  base::Error Close();

 private:
  base::Error ConnectLocked(Deadline deadline);

  const Dialer dial_;
  const std::vector<std::string> channels_;
  std::mutex mu_;
  std::shared_ptr<Conn> conn_;
  base::Error pending_;
  bool closed_ = false;
};

}  // namespace norq::redis
