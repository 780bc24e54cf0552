#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <system_error>
#include <thread>

#include "encoding/flate/deflater.h"
#include "encoding/flate/inflater.h"
#include "encoding/gob/decoder.h"
#include "encoding/gob/encoder.h"
#include "encoding/gob/errors.h"
#include "quobe/client/client_state.h"
#include "quobe/transport/gob_codec.h"

namespace norq::quobe::client {

namespace gob = encoding::gob;

namespace {

constexpr std::chrono::seconds kRedialPause{1};
// The pending table may hold this many times PendingRequests before the
// connection counts the server as stuck.
constexpr std::size_t kPendingTableFactor = 10;
// The largest single read of an answer.
constexpr std::size_t kMaxReadSize = 4 << 20;

// One live connection: what its writer, reader and connection task share.
struct Session {
  Session(Client::State& st, std::shared_ptr<transport::Conn> c) : s(st), conn(std::move(c)) {}

  Client::State& s;
  std::shared_ptr<transport::Conn> conn;

  std::mutex pending_mu;
  std::map<uint64_t, std::shared_ptr<AsyncResult>> pending;

  // Guarded by s.mu.
  bool ended = false;
  base::Error err;

  std::string Text(const std::string& what) const {
    return fmt::format("quobe.Client: [{}]. {}", s.addr, what);
  }

  // Ends the session with err unless it has ended already.
  void End(base::Error e) {
    {
      std::lock_guard lock(s.mu);
      if (!ended) err = std::move(e);
      ended = true;
    }
    s.cv.notify_all();
  }
};

base::Error CountedWrite(Session& ses, const std::string& data) {
  transport::IoResult r = BlockingWrite(*ses.conn, data.data(), data.size());
  transport::ConnStats& stats = *ses.s.stats;
  stats.WriteCalls.fetch_add(1, std::memory_order_relaxed);
  stats.BytesWritten.fetch_add(r.n, std::memory_order_relaxed);
  if (r.err) stats.WriteErrors.fetch_add(1, std::memory_order_relaxed);
  return r.err;
}

// Hands buffered stream bytes to the connection, through the compressor
// when there is one; sync also flushes the compressor.
base::Error Drain(Session& ses, std::optional<encoding::flate::Deflater>& deflater,
                  std::string& buf, bool sync) {
  std::string out;
  if (deflater) {
    if (auto err = deflater->Write(buf, out)) return err;
    if (sync) {
      if (auto err = deflater->Flush(out)) return err;
    }
  } else {
    out.swap(buf);
  }
  buf.clear();
  if (out.empty()) return {};
  return CountedWrite(ses, out);
}

// Gives the request a number no pending request holds; 0 is never used.
base::Error Register(Session& ses, uint64_t& next_id, const std::shared_ptr<AsyncResult>& r,
                     uint64_t& id) {
  std::lock_guard lock(ses.pending_mu);
  std::size_t limit = kPendingTableFactor * ses.s.pending_requests;
  if (ses.pending.size() > limit) {
    return base::New(ses.Text(fmt::format(
        "The server didn't return {} responses yet. Closing server connection in order to "
        "prevent client resource leaks",
        ses.pending.size())));
  }
  do {
    ++next_id;
  } while (next_id == 0 || ses.pending.count(next_id) != 0);
  id = next_id;
  ses.pending.emplace(id, r);
  return {};
}

void Writer(Session& ses) {
  Client::State& s = ses.s;
  gob::Encoder encoder;
  std::optional<encoding::flate::Deflater> deflater;
  if (s.compress) deflater.emplace();
  const bool delayed = s.flush_delay.Nanoseconds() > 0;
  std::string buf;
  bool flush_pending = false;
  transport::Clock::time_point flush_at;
  uint64_t next_id = 0;
  for (;;) {
    std::shared_ptr<AsyncResult> r;
    {
      std::unique_lock lock(s.mu);
      auto ready = [&] {
        return ses.ended || s.stopping || !s.queue.empty() ||
               (flush_pending && (!delayed || transport::Clock::now() >= flush_at));
      };
      if (flush_pending && delayed) {
        s.cv.wait_until(lock, flush_at, ready);
      } else {
        s.cv.wait(lock, ready);
      }
      if (ses.ended || s.stopping) return;
      if (!s.queue.empty()) {
        r = std::move(s.queue.front());
        s.queue.pop_front();
      } else if (!flush_pending || (delayed && transport::Clock::now() < flush_at)) {
        continue;
      }
    }
    if (!r) {
      flush_pending = false;
      if (auto err = Drain(ses, deflater, buf, true)) {
        ses.End(base::New(ses.Text(
            fmt::format("Cannot flush requests to underlying stream: [{}]", err.Message()))));
        return;
      }
      continue;
    }
    if (!flush_pending) {
      flush_pending = true;
      flush_at = transport::Clock::now() + s.flush_delay.Chrono();
    }
    uint64_t id = 0;
    if (r->WantsReply()) {
      if (auto err = Register(ses, next_id, r, id)) {
        ses.End(err);
        return;
      }
    }
    base::Error err = encoder.Encode(transport::wireRequest{id, r->Request()}, buf);
    if (!err && buf.size() >= s.send_buffer_size) err = Drain(ses, deflater, buf, false);
    if (err) {
      ses.End(base::New(ses.Text(fmt::format("Cannot send request to wire: [{}]", err.Message()))));
      return;
    }
  }
}

// Reads and inflates until the decoder has more bytes; the error of the
// read ends the stream.
base::Error ReadMore(Session& ses, std::optional<encoding::flate::Inflater>& inflater,
                     std::string& raw, gob::Decoder& decoder) {
  Client::State& s = ses.s;
  // A long answer is read in as large pieces as the connection has ready,
  // not in buffer-sized ones: each read is a hand-off to the I/O thread.
  const std::size_t floor = std::max<std::size_t>(s.recv_buffer_size, 16);
  raw.resize(std::max(floor, std::min(decoder.Wanted(), kMaxReadSize)));
  transport::IoResult r = BlockingRead(*ses.conn, raw.data(), raw.size());
  transport::ConnStats& stats = *s.stats;
  stats.ReadCalls.fetch_add(1, std::memory_order_relaxed);
  stats.BytesRead.fetch_add(r.n, std::memory_order_relaxed);
  if (r.err) stats.ReadErrors.fetch_add(1, std::memory_order_relaxed);
  std::string_view in(raw.data(), r.n);
  if (!inflater) {
    decoder.Feed(in);
  } else {
    while (!in.empty()) {
      std::string plain;
      if (auto err = inflater->Inflate(in, plain, s.recv_buffer_size)) return err;
      decoder.Feed(plain);
    }
  }
  return r.n > 0 ? base::Error() : r.err;
}

void Reader(Session& ses) {
  Client::State& s = ses.s;
  base::Error result;
  try {
    gob::Decoder decoder;
    std::optional<encoding::flate::Inflater> inflater;
    if (s.compress) inflater.emplace();
    std::string raw;
    for (;;) {
      transport::wireResponse resp;
      base::Error err = decoder.Decode(resp);
      bool need_more = err == gob::ErrNeedMore();
      if (need_more) err = ReadMore(ses, inflater, raw, decoder);
      if (err) {
        result = base::New(ses.Text(fmt::format("Cannot decode response: [{}]", err.Message())));
        break;
      }
      if (need_more) continue;
      std::shared_ptr<AsyncResult> r;
      {
        std::lock_guard lock(ses.pending_mu);
        auto it = ses.pending.find(resp.ID);
        if (it != ses.pending.end()) {
          r = std::move(it->second);
          ses.pending.erase(it);
        }
      }
      if (!r) {
        result =
            base::New(ses.Text(fmt::format("Unexpected msgID=[{}] obtained from server", resp.ID)));
        break;
      }
      base::Error call_err;
      if (!resp.Error.empty()) {
        call_err = NewClientError(ClientError::Kind::kServer,
                                  ses.Text(fmt::format("Server error: [{}]", resp.Error)));
      }
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(transport::Clock::now() -
                                                                      r->QueuedAt())
                    .count();
      s.stats->RPCCalls.fetch_add(1, std::memory_order_relaxed);
      s.stats->RPCTime.fetch_add(static_cast<uint64_t>(ms), std::memory_order_relaxed);
      // Counted before the caller wakes, so a caller sees its own call.
      r->Complete(std::move(resp.Response), call_err);
    }
  } catch (const std::exception& e) {
    result = base::New(ses.Text(fmt::format("Panic when reading data from server: {}", e.what())));
  }
  ses.End(result);
}

// Serves one connection until the client stops or the connection breaks.
void Serve(Client::State& s, std::shared_ptr<transport::Conn> conn) {
  Session ses(s, std::move(conn));
  std::thread writer([&ses] { Writer(ses); });
  std::thread reader([&ses] { Reader(ses); });
  base::Error err;
  bool stopped = false;
  {
    std::unique_lock lock(s.mu);
    s.cv.wait(lock, [&] { return ses.ended || s.stopping; });
    stopped = s.stopping && !ses.ended;
    ses.ended = true;
    err = ses.err;
  }
  s.cv.notify_all();
  ses.conn->Close();
  writer.join();
  reader.join();
  if (stopped) err = {};
  if (err) s.log(err.Message());
  base::Error call_err;
  if (err) call_err = base::Error::From<ClientError>(ClientError::Kind::kConnection, err);
  std::map<uint64_t, std::shared_ptr<AsyncResult>> pending;
  {
    std::lock_guard lock(ses.pending_mu);
    pending.swap(ses.pending);
  }
  for (auto& [id, r] : pending) r->Complete(transport::Value(), call_err);
}

// Waits for the pause between dials; false when the client stopped.
bool Pause(Client::State& s) {
  std::unique_lock lock(s.mu);
  return !s.cv.wait_for(lock, kRedialPause, [&] { return s.stopping; });
}

bool Stopping(Client::State& s) {
  std::lock_guard lock(s.mu);
  return s.stopping;
}

// One dial in flight, guarded by State::mu: the side task fills it in, or
// finds that the slot gave up on it.
struct DialAttempt {
  bool done = false;
  bool abandoned = false;
  DialResult result;
};

// Dials in a side task, so that Stop never waits out a dial that hangs
// until the dialler's time-out; a connection that comes after the client
// stopped is closed and dropped. No value when the client stopped first.
std::optional<DialResult> DialAside(const std::shared_ptr<Client::State>& s) {
  auto attempt = std::make_shared<DialAttempt>();
  auto dial = [s, attempt] {
    DialResult r = s->dial(s->addr);
    std::shared_ptr<transport::Conn> late;
    {
      std::lock_guard lock(s->mu);
      if (attempt->abandoned) {
        late = std::move(r.conn);
      } else {
        attempt->result = std::move(r);
        attempt->done = true;
      }
    }
    s->cv.notify_all();
    if (late) late->Close();
  };
  try {
    std::thread(std::move(dial)).detach();
  } catch (const std::system_error& e) {
    return DialResult{nullptr, base::New(e.what())};
  }
  std::shared_ptr<transport::Conn> unused;
  {
    std::unique_lock lock(s->mu);
    s->cv.wait(lock, [&] { return attempt->done || s->stopping; });
    if (!s->stopping) return std::move(attempt->result);
    attempt->abandoned = true;
    unused = std::move(attempt->result.conn);
  }
  if (unused) unused->Close();
  return std::nullopt;
}

}  // namespace

void RunClientSlot(const std::shared_ptr<Client::State>& state) {
  Client::State& s = *state;
  while (!Stopping(s)) {
    std::optional<DialResult> dialled = DialAside(state);
    if (!dialled) return;
    DialResult d = std::move(*dialled);
    s.stats->DialCalls.fetch_add(1, std::memory_order_relaxed);
    if (d.err) {
      s.log(fmt::format("quobe.Client: [{}]. Cannot establish rpc connection: [{}]", s.addr,
                        d.err.Message()));
      s.stats->DialErrors.fetch_add(1, std::memory_order_relaxed);
      if (!Pause(s)) return;
      continue;
    }
    s.ready->Offer();
    std::shared_ptr<transport::Conn> conn = std::move(d.conn);
    if (s.on_connect) {
      transport::OnConnectResult r = BlockingOnConnect(s.on_connect, conn);
      if (r.err) {
        s.log(fmt::format("quobe.Client: [{}]. OnConnect error: [{}]", s.addr, r.err.Message()));
        conn->Close();
        continue;
      }
      if (r.conn) conn = std::move(r.conn);
    }
    char compression = s.compress ? 1 : 0;
    transport::IoResult w = BlockingWrite(*conn, &compression, 1);
    if (w.err) {
      s.log(fmt::format("quobe.Client: [{}]. Error when writing handshake to server: [{}]", s.addr,
                        w.err.Message()));
      conn->Close();
      continue;
    }
    Serve(s, std::move(conn));
  }
}

}  // namespace norq::quobe::client
