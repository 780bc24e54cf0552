// A subscription: one dedicated connection that receives pushed messages.
//
// The connection is opened, and every channel subscribed, when the
// subscription is made; when it later breaks (the server closed it, a
// network fault), Receive reports that error once and the next Receive dials
// again and subscribes to the same channels, so a consumer that keeps calling
// Receive survives server restarts and CLIENT KILL.
//
// A quiet channel sends nothing, and a path that a NAT gateway or load
// balancer dropped without a reset looks just like one. So while Receive
// waits, a connection silent for kIdlePingInterval is sent a PING, and one
// that then stays silent for kPongTimeout is broken: Receive reports that
// and drops the connection. The answers to these pings never reach the
// caller.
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

// A PING costs the server next to nothing, and five seconds of silence
// bound how long a dropped path goes unnoticed while adding one small
// command per subscription every few seconds at most.
inline constexpr base::Duration kIdlePingInterval = base::kSecond * 5;
// Redis answers a PING at once, behind only the messages already queued for
// the connection; five seconds, the default read time-out of every other
// command, is ample for a loaded server and a slow path alike.
inline constexpr base::Duration kPongTimeout = base::kSecond * 5;

class PubSub {
 public:
  using Dialer = std::function<base::Error(Deadline, std::unique_ptr<Conn>*)>;

  // Dials and subscribes at once; a failure is kept for the first Receive.
  PubSub(Dialer dial, std::vector<std::string> channels);
  ~PubSub();
  PubSub(const PubSub&) = delete;
  PubSub& operator=(const PubSub&) = delete;

  // The next pushed value, waiting until deadline (kNoDeadline: no limit
  // other than the silence described above).
  base::Error Receive(Deadline deadline, PubSubMessage* msg);
  // Ends the subscription and closes its connection.
  base::Error Close();

 private:
  base::Error ConnectLocked(Deadline deadline);
  // When the current connection's silence must next be acted on: a PING
  // sent, or the connection given up.
  Clock::time_point SilenceDue() const;
  // Forgets conn when it is still the current connection; returns err, or
  // ErrClosed after Close.
  base::Error Drop(const std::shared_ptr<Conn>& conn, base::Error err);

  const Dialer dial_;
  const std::vector<std::string> channels_;
  std::mutex mu_;
  std::shared_ptr<Conn> conn_;  // guarded by mu_
  base::Error pending_;         // guarded by mu_
  bool closed_ = false;         // guarded by mu_

  // The current connection's liveness, used by the one receiving thread
  // (and by the dial that makes the connection).
  Clock::time_point heard_;      // last reply read, or the dial
  Clock::time_point ping_sent_;  // the last PING written
  int pings_unanswered_ = 0;
};

}  // namespace norq::redis
