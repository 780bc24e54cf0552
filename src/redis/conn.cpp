/*
 * Speaks the request and reply protocol over one stream: commands are serialised into a single
 * write, and replies are parsed one at a time from a buffer that may hold several. Opening dials,
 * then authenticates and selects the database through the same pipeline path as ordinary commands.
 * Once a failure marks the connection broken, further reads and writes return ErrClosed without
 * touching the stream.
 */
#include "redis/conn.h"

#include "redis/errors.h"
#include "redis/resp_parser.h"

namespace norq::redis {

Conn::Conn(std::shared_ptr<const Options> opts, std::string addr, std::unique_ptr<Stream> stream)
    : opts_(std::move(opts)),
      addr_(std::move(addr)),
      stream_(std::move(stream)),
      last_used_(Clock::now()) {}

base::Error Conn::Open(std::shared_ptr<const Options> opts, const std::string& addr,
                       Deadline deadline, std::unique_ptr<Conn>* out) {
  std::unique_ptr<Stream> stream;
  base::Error err =
      Stream::Dial(addr, Bound(deadline, opts->dial_timeout), opts->tls.get(), &stream);
  if (err) return err;
  std::unique_ptr<Conn> conn(new Conn(std::move(opts), addr, std::move(stream)));
  if (base::Error init = conn->Init(deadline)) return init;
  *out = std::move(conn);
  return base::Error();
}

base::Error Conn::Init(Deadline deadline) {
  std::string user = opts_->username;
  std::string pass = opts_->password;
  if (opts_->credentials) {
    // Cleared so that a callback setting just the password is not paired with the static username.
    user.clear();
    pass.clear();
    if (base::Error err = opts_->credentials(&user, &pass)) return err;
  }
  std::vector<Command> cmds;
  // AUTH goes first, as a protected server refuses SELECT before it. Without a password none is
  // sent, even if a username is set.
  if (!pass.empty()) {
    cmds.push_back(user.empty() ? Command{"AUTH", pass} : Command{"AUTH", user, pass});
  }
  if (opts_->db != 0) cmds.push_back({"SELECT", std::to_string(opts_->db)});
  if (!cmds.empty()) {
    std::vector<Reply> replies;
    if (base::Error err = Pipeline(cmds, deadline, &replies)) return err;
    for (const Reply& r : replies) {
      if (base::Error err = ReplyError(r)) return err;
    }
  }
  if (opts_->on_connect) return opts_->on_connect();
  return base::Error();
}

base::Error Conn::Fail(base::Error err) {
  broken_ = true;
  // After Shutdown the stream's error is merely its consequence, so callers see ErrClosed instead.
  if (shut_.load()) return ErrClosed;
  return err;
}

base::Error Conn::Write(const std::vector<Command>& cmds, Deadline deadline) {
  if (broken_) return ErrClosed;
  std::string out;
  for (const Command& c : cmds) AppendCommand(&out, c);
  last_used_ = Clock::now();
  if (base::Error err = stream_->WriteAll(out, Bound(deadline, opts_->write_timeout))) {
    return Fail(err);
  }
  return base::Error();
}

base::Error Conn::Read(Deadline deadline, bool with_timeout, Reply* reply) {
  if (broken_) return ErrClosed;
  // Fixed once per reply, so a reply that trickles in cannot extend its own limit, while each
  // reply of a pipeline gets a fresh read_timeout.
  const Deadline until = with_timeout ? Bound(deadline, opts_->read_timeout) : deadline;
  for (;;) {
    std::string error;
    size_t used = 0;
    // Buffered bytes are tried before the socket, since one read may bring several replies. With 7
    // bytes buffered and a first reply of 5, the next call starts at offset 5, finds 2 bytes of an
    // unfinished reply, drops the consumed 5 and reads more.
    std::string_view pending(buf_.data() + buf_pos_, buf_.size() - buf_pos_);
    ParseStatus st = ParseReply(pending, &used, reply, &error);
    if (st == ParseStatus::kOk) {
      buf_pos_ += used;
      if (buf_pos_ == buf_.size()) {
        buf_.clear();
        buf_pos_ = 0;
      }
      last_used_ = Clock::now();
      return base::Error();
    }
    if (st == ParseStatus::kProtocolError) return Fail(MakeNetError(error));
    if (buf_pos_ > 0) {
      buf_.erase(0, buf_pos_);
      buf_pos_ = 0;
    }
    base::Error err = stream_->ReadSome(&buf_, until);
    // A time-out leaves the stream intact (the bytes read so far stay in the
    // buffer), but a request/response caller can no longer tell which reply
    // comes next, so only a subscriber may go on reading after one.
    if (err && !(IsTimeout(err) && !with_timeout)) return Fail(err);
    if (err) return err;
  }
}

base::Error Conn::Pipeline(const std::vector<Command>& cmds, Deadline deadline,
                           std::vector<Reply>* replies) {
  if (base::Error err = Write(cmds, deadline)) return err;
  replies->clear();
  replies->reserve(cmds.size());
  for (size_t i = 0; i < cmds.size(); ++i) {
    Reply r;
    // On failure, replies keeps those already read, which ClusterClient::Pipeline uses to tell
    // answered commands from the rest.
    if (base::Error err = Read(deadline, true, &r)) return err;
    replies->push_back(std::move(r));
  }
  return base::Error();
}

base::Error Conn::Do(const Command& cmd, Deadline deadline, Reply* reply) {
  std::vector<Reply> replies;
  if (base::Error err = Pipeline({cmd}, deadline, &replies)) return err;
  *reply = std::move(replies.front());
  return base::Error();
}

void Conn::Shutdown() {
  // Set before the stream is shut, so that a reader woken by it finds the flag in Fail.
  shut_.store(true);
  stream_->Shutdown();
}

}  // namespace norq::redis
