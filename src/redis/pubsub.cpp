/*
 * Turns pushed replies into messages and keeps one subscribed connection going for a single
 * receiving thread. Receive reports a kept dial error, dials when there is no connection, then
 * loops over reads, sending a PING when the line goes quiet and dropping the connection when it
 * stays quiet. The mutex covers the connection pointer, the kept error and the closed flag but not
 * the read itself, so Close can interrupt one.
 */
#include "redis/pubsub.h"

#include <algorithm>

#include "redis/errors.h"

namespace norq::redis {

PubSubMessage ToPubSubMessage(Reply reply) {
  PubSubMessage m;
  const auto& e = reply.elements;
  if (reply.IsArray() && !e.empty() && e[0].IsText()) {
    m.type = e[0].str;
    // A subscribe or message push of unexpected length stays kOther, with only type and raw
    // filled.
    if ((m.type == "subscribe" || m.type == "unsubscribe" || m.type == "psubscribe" ||
         m.type == "punsubscribe") &&
        e.size() == 3) {
      m.kind = PubSubMessage::Kind::kSubscription;
      m.channel = e[1].str;
      m.count = e[2].integer;
    } else if (m.type == "message" && e.size() == 3) {
      m.kind = PubSubMessage::Kind::kMessage;
      m.channel = e[1].str;
      m.payload = e[2].str;
    } else if (m.type == "pmessage" && e.size() == 4) {
      m.kind = PubSubMessage::Kind::kMessage;
      m.pattern = e[1].str;
      m.channel = e[2].str;
      m.payload = e[3].str;
    } else if (m.type == "pong") {
      m.kind = PubSubMessage::Kind::kPong;
      if (e.size() > 1) m.payload = e[1].str;
    }
  } else if (reply.type == Reply::Type::kStatus && reply.str == "PONG") {
    m.kind = PubSubMessage::Kind::kPong;
  }
  // Moved last, since e refers to the reply's own elements.
  m.raw = std::move(reply);
  return m;
}

PubSub::PubSub(Dialer dial, std::vector<std::string> channels)
    : dial_(std::move(dial)), channels_(std::move(channels)) {
  std::lock_guard<std::mutex> lock(mu_);
  pending_ = ConnectLocked(kNoDeadline);
}

PubSub::~PubSub() { Close(); }

// Needs mu_ held. conn_ is set only once SUBSCRIBE is written, so a failure leaves none behind and
// the next Receive dials again; the server's confirmations are read later, by Receive.
base::Error PubSub::ConnectLocked(Deadline deadline) {
  std::unique_ptr<Conn> conn;
  if (base::Error err = dial_(deadline, &conn)) return err;
  if (!channels_.empty()) {
    Command sub{"SUBSCRIBE"};
    sub.insert(sub.end(), channels_.begin(), channels_.end());
    if (base::Error err = conn->Write({sub}, deadline)) return err;
  }
  conn_ = std::move(conn);
  heard_ = Clock::now();
  pings_unanswered_ = 0;
  return base::Error();
}

Clock::time_point PubSub::SilenceDue() const {
  const auto after = [](Clock::time_point t, base::Duration d) {
    return t + std::chrono::duration_cast<Clock::duration>(d.Chrono());
  };
  // Heard at 0 s, the PING is due at 5 s; sent then, the limit is 10 s, and a message read at 7 s
  // moves it to 12 s.
  if (pings_unanswered_ == 0) return after(heard_, kIdlePingInterval);
  // Any reply proves the path alive; the answer to the PING queues behind
  // the messages sent before it.
  return after(std::max(heard_, ping_sent_), kPongTimeout);
}

base::Error PubSub::Drop(const std::shared_ptr<Conn>& conn, base::Error err) {
  std::lock_guard<std::mutex> lock(mu_);
  if (closed_) return ErrClosed;
  if (conn_ == conn) conn_.reset();
  return err;
}

base::Error PubSub::Receive(Deadline deadline, PubSubMessage* msg) {
  std::shared_ptr<Conn> conn;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return ErrClosed;
    if (pending_) {
      // Cleared on the way out so the error is reported once; conn_ is still null, so the next
      // call dials.
      base::Error err = pending_;
      pending_ = base::Error();
      return err;
    }
    if (!conn_) {
      if (base::Error err = ConnectLocked(deadline)) return err;
    }
    // This copy keeps the connection alive while it is read without mu_, even if Close takes conn_
    // away.
    conn = conn_;
  }
  for (;;) {
    // Read before judging silence: a caller that was busy between two
    // Receives finds what arrived meanwhile, the answer to a PING included.
    const Clock::time_point due = SilenceDue();
    Reply reply;
    base::Error err = conn->Read(std::min(deadline, due), false, &reply);
    if (!err) {
      heard_ = Clock::now();
      PubSubMessage m = ToPubSubMessage(std::move(reply));
      // Only as many pongs are swallowed as pings are outstanding; any other reaches the caller.
      if (m.kind == PubSubMessage::Kind::kPong && pings_unanswered_ > 0) {
        --pings_unanswered_;
        continue;
      }
      *msg = std::move(m);
      return base::Error();
    }
    if (conn->Broken()) return Drop(conn, err);
    // A time-out leaves the connection usable.
    const Clock::time_point now = Clock::now();
    if (now >= due) {
      if (pings_unanswered_ > 0) {
        return Drop(conn, MakeNetError("read tcp " + conn->Addr() + ": no answer to PING within " +
                                       kPongTimeout.String()));
      }
      if (base::Error werr = conn->Write({{"PING"}}, deadline)) return Drop(conn, werr);
      ping_sent_ = now;
      ++pings_unanswered_;
    }
    if (now >= deadline) {
      std::lock_guard<std::mutex> lock(mu_);
      return closed_ ? ErrClosed : err;
    }
  }
}

base::Error PubSub::Close() {
  std::shared_ptr<Conn> conn;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return base::Error();
    closed_ = true;
    // Taken out under mu_ but shut down after its release, since a woken Receive needs mu_ in
    // Drop.
    conn = std::move(conn_);
  }
  // Closing the connection ends every subscription on the server; no
  // UNSUBSCRIBE is written, as a Receive may be using the stream right now.
  if (conn) conn->Shutdown();
  return base::Error();
}

}  // namespace norq::redis
