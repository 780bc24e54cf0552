#include "quobe/server/server_conn.h"

#include <fmt/format.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "encoding/flate/deflater.h"
#include "encoding/flate/inflater.h"
#include "quobe/server/call_guard.h"
#include "quobe/server/event.h"
#include "quobe/server/peer_bounds.h"
#include "quobe/server/released_slot.h"
#include "quobe/server/response_queue.h"
#include "quobe/transport/conn_await.h"
#include "runtime/park.h"
#include "runtime/scheduler.h"
#include "runtime/task_fiber.h"

namespace norq::quobe::server {

namespace asio = boost::asio;
using StatePtr = std::shared_ptr<Server::State>;

namespace {

// The wait for the client's compression byte.
constexpr std::chrono::seconds kHandshakeTimeout{10};
// What the reader asks for before the client has sent anything.
constexpr std::size_t kFirstReadSize = 512;
// Responses the writer takes from the queue in one step: enough to share
// the lock over a burst, few enough that what it holds beside the queue
// stays small.
constexpr std::size_t kWriterBatch = 64;
// Concurrency slots the reader takes in one step.
constexpr std::size_t kSlotBatch = 32;
// The longest pause of a request parked for room among its connection's
// answers.
constexpr std::chrono::milliseconds kParkedRetryMax{200};
// How often a reader that waits on what all strangers hold looks again.
constexpr std::chrono::milliseconds kStrangersRetry{10};
// The answer to a request that no task stack could be had for.
constexpr char kNoTaskStack[] = "Cannot run request: no stack could be made for its task";

// One streaming connection: what its reader, writer and request tasks
// share. Fields without a note are used on the I/O thread only.
struct Streaming final : std::enable_shared_from_this<Streaming>, TenantTally {
  Streaming(StatePtr s, std::shared_ptr<transport::Conn> c, std::string client, bool compress)
      : state(std::move(s)),
        conn(std::move(c)),
        client_addr(std::move(client)),
        compressed(compress),
        queue(state->pending_responses),
        done(conn->Context()),
        reader_wake(conn->Context()),
        writer_wake(conn->Context()),
        room_retry(conn->Context()),
        logged_in(!state->tenant) {}

  StatePtr state;
  std::shared_ptr<transport::Conn> conn;
  const std::string client_addr;  // read by request tasks
  const bool compressed;
  ResponseQueue queue;  // thread-safe
  Event done;
  Event reader_wake;
  Event writer_wake;
  int ended = 0;
  bool stopping = false;
  // Slots its request handlers have given back now (ReleasedSlot).
  std::atomic<std::size_t> lent{0};
  // Its requests decoded and not yet ended, and whether the reader waits
  // for one of them to end.
  std::atomic<std::size_t> in_flight{0};
  std::atomic<bool> room_wait{false};
  // Its requests' estimated decoded bytes in flight.
  std::atomic<std::size_t> in_flight_bytes{0};
  // Its requests parked for room in the full queue of answers, and
  // whether one logged that the peer takes none.
  std::atomic<std::size_t> parked{0};
  std::atomic<bool> stall_logged{false};
  // Wakes a reader that waits on what all strangers hold.
  asio::steady_timer room_retry;
  // Whether its client is known to have logged in, and the tally of its
  // tenant's lent slots once known (any thread).
  std::atomic<bool> logged_in;
  std::atomic<std::atomic<std::size_t>*> tenant_lent{nullptr};
  // The reader's look-up of the tenant in progress, and its answer.
  bool lookup_done = false;
  // What this connection adds to the strangers' unfinished bytes.
  std::size_t counted_buffered = 0;
  // The reader's wait for a concurrency slot.
  bool slot_wait = false;
  bool slot_granted = false;
  uint64_t slot_ticket = 0;

  void Log(const std::string& what) {
    state->log(fmt::format("quobe.Server: [{}]->[{}]. {}", client_addr, state->addr, what));
  }

  // Asks Server::Tenant who the client is and notes it; on a task.
  void LookUpTenant() {
    std::string tenant = state->tenant(client_addr);
    if (tenant.empty()) return;
    tenant_lent.store(state->TenantLent(tenant), std::memory_order_release);
    logged_in.store(true, std::memory_order_release);
  }

  std::atomic<std::size_t>* TenantLent() override {
    if (!state->tenant) return nullptr;
    if (auto* known = tenant_lent.load(std::memory_order_acquire)) return known;
    LookUpTenant();
    return tenant_lent.load(std::memory_order_acquire);
  }

  void Stop() {
    if (stopping) return;
    stopping = true;
    room_retry.cancel();
    queue.Stop();
    if (slot_wait && state->limit->Cancel(slot_ticket)) slot_wait = false;
    reader_wake.Set();
    writer_wake.Set();
    conn->Close();
  }

  void WakeWriter() {
    asio::post(conn->Context(), [self = shared_from_this()] { self->writer_wake.Set(); });
  }
};

using StreamingPtr = std::shared_ptr<Streaming>;

// Reads from the connection through the server's counters.
asio::awaitable<transport::IoResult> CountedRead(Streaming& st, char* buf, std::size_t len) {
  transport::IoResult r = co_await transport::ReadSomeAwait(*st.conn, buf, len);
  transport::ConnStats& stats = *st.state->stats;
  stats.ReadCalls.fetch_add(1, std::memory_order_relaxed);
  stats.BytesRead.fetch_add(r.n, std::memory_order_relaxed);
  if (r.err) stats.ReadErrors.fetch_add(1, std::memory_order_relaxed);
  co_return r;
}

asio::awaitable<base::Error> CountedWrite(Streaming& st, const std::string& data) {
  transport::IoResult r = co_await transport::WriteAllAwait(*st.conn, data.data(), data.size());
  transport::ConnStats& stats = *st.state->stats;
  stats.WriteCalls.fetch_add(1, std::memory_order_relaxed);
  stats.BytesWritten.fetch_add(r.n, std::memory_order_relaxed);
  if (r.err) stats.WriteErrors.fetch_add(1, std::memory_order_relaxed);
  co_return r.err;
}

void WakeReaderForRoom(const StreamingPtr& st) {
  if (st->room_wait.load(std::memory_order_seq_cst) && st->room_wait.exchange(false)) {
    asio::post(st->conn->Context(), [st] { st->reader_wake.Set(); });
  }
}

// Queues the answer; while the queue is full the task parks (its thread
// runs other work) and tries again, its concurrency slot given back, so a
// peer that stops reading holds no thread and no slot. A peer that has
// taken nothing for the connection's limit is disconnected; its answers,
// as a stopped connection's, are dropped.
void QueueAnswer(const StreamingPtr& st, transport::wireResponse resp, bool& holds_slot) {
  if (st->queue.TryPush(resp) != ResponseQueue::PushResult::kFull) return;
  st->parked.fetch_add(1, std::memory_order_relaxed);
  st->state->limit->Release();
  holds_slot = false;
  auto pause = std::chrono::milliseconds(1);
  while (st->queue.TryPush(resp) == ResponseQueue::PushResult::kFull) {
    const auto limit = st->state->answers_not_taken_limit;
    if (ResponseQueue::Clock::now() - st->queue.LastTaken() >= limit) {
      if (!st->stall_logged.exchange(true)) {
        st->Log(
            fmt::format("Closing the connection: the client has taken none of its answers "
                        "for {}",
                        base::Duration(limit).String()));
        asio::post(st->conn->Context(), [st] { st->Stop(); });
      }
      break;
    }
    runtime::SleepUntil(ResponseQueue::Clock::now() + pause);
    pause = std::min<std::chrono::milliseconds>(pause * 2, kParkedRetryMax);
  }
  // Counted down before the look at the reader's mark, as in ServeRequest.
  st->parked.fetch_sub(1, std::memory_order_seq_cst);
  WakeReaderForRoom(st);
}

// serveRequest, as a scheduler task; holds a concurrency slot and the
// request's share (cost) of the decoded bytes in flight, stranger_cost of
// it counted among the strangers'.
void ServeRequest(const StreamingPtr& st, transport::wireRequest req, std::size_t cost,
                  std::size_t stranger_cost) {
  Server::State& s = *st->state;
  GuardedResult result;
  if (runtime::TaskFiber* fiber = runtime::TaskFiber::Current()) {
    HeldSlot held{s.limit.get(), &st->lent, st.get()};
    fiber->user_slot = &held;
    auto started = transport::Clock::now();
    result = CallHandlerWithRecover(s.log, s.handler, st->client_addr, s.addr, req.Request);
    fiber->user_slot = nullptr;
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(transport::Clock::now() - started)
            .count();
    s.stats->RPCTime.fetch_add(static_cast<uint64_t>(ms), std::memory_order_relaxed);
  } else {
    // The scheduler found no stack for the task (scheduler.h): a handler
    // that waited here would hold up the thread, so the request fails,
    // and the connection and the server go on.
    result.error = kNoTaskStack;
    st->Log(result.error);
  }
  if (const transport::dispatcherRequest* call = transport::AsDispatcherRequest(req.Request))
    s.stats->IncFuncCall(call->Name);
  // What the request decoded to is no longer held once it has run.
  req.Request.reset();
  st->in_flight_bytes.fetch_sub(cost, std::memory_order_relaxed);
  if (stranger_cost > 0) s.strangers_decoded.fetch_sub(stranger_cost, std::memory_order_relaxed);
  bool holds_slot = true;
  if (req.ID != 0) {
    QueueAnswer(
        st, transport::wireResponse{req.ID, std::move(result.response), std::move(result.error)},
        holds_slot);
  }
  if (holds_slot) s.limit->Release();
  // Counted down before the look at the reader's mark, against the
  // reader, which marks itself before its last look at the count.
  st->in_flight.fetch_sub(1, std::memory_order_seq_cst);
  WakeReaderForRoom(st);
}

// Queues the decoded requests on the connection's processor, where they
// run after the reader's current step.
void SubmitRequests(Streaming& st, std::vector<runtime::Scheduler::Task>& ready) {
  runtime::Scheduler::Default().Submit(st.conn->Context(), ready);
}

// Waits for a concurrency slot; false when the connection stopped first.
asio::awaitable<bool> AcquireSlot(StreamingPtr st) {
  Server::State& s = *st->state;
  if (s.limit->TryAcquire()) {
    s.NoteStart();
    co_return true;
  }
  st->slot_wait = true;
  st->slot_granted = false;
  std::weak_ptr<Streaming> weak = st;
  st->slot_ticket = s.limit->Acquire([weak, state = st->state, &ctx = st->conn->Context()] {
    asio::post(ctx, [weak, state] {
      auto self = weak.lock();
      if (!self || !self->slot_wait) {
        // The reader gave up waiting after the grant was under way.
        state->limit->Release();
        return;
      }
      self->slot_granted = true;
      self->reader_wake.Set();
    });
  });
  while (!st->slot_granted && !st->stopping) co_await st->reader_wake.Wait();
  bool granted = st->slot_granted;
  if (granted) s.NoteStart();
  st->slot_wait = false;
  st->slot_granted = false;
  if (granted && st->stopping) {
    s.limit->Release();
    granted = false;
  }
  co_return granted;
}

// Whether the connection may decode another request (peer_bounds.h);
// *strangers tells whether what all strangers hold is what stops it, which
// no request of its own wakes it from.
bool HasRoom(const Streaming& st, bool trusted, bool* strangers) {
  *strangers = false;
  const std::size_t n = st.in_flight.load(std::memory_order_seq_cst);
  if (n >= kMaxRequestsPerConnection) return false;
  if (st.parked.load(std::memory_order_seq_cst) > 0) return false;
  const std::size_t bound = trusted ? kDecodedBytesPerConnection : kStrangerDecodedBytes;
  const std::size_t held = st.in_flight_bytes.load(std::memory_order_seq_cst);
  if (n > 0 && held >= bound) return false;
  if (!trusted && held > kStrangerUncountedBytes &&
      st.state->strangers_decoded.load(std::memory_order_relaxed) >= kStrangersDecodedBytes) {
    *strangers = true;
    return false;
  }
  return true;
}

// Waits until HasRoom; false when the connection stopped first.
asio::awaitable<bool> WaitForRoom(const StreamingPtr& st, bool trusted) {
  bool strangers = false;
  while (!st->stopping) {
    st->room_wait.store(true, std::memory_order_seq_cst);
    if (HasRoom(*st, trusted, &strangers)) {
      st->room_wait.store(false, std::memory_order_relaxed);
      co_return true;
    }
    if (strangers) {
      st->room_retry.expires_after(kStrangersRetry);
      st->room_retry.async_wait(
          [weak = std::weak_ptr<Streaming>(st)](boost::system::error_code ec) {
            auto self = weak.lock();
            if (!ec && self) self->reader_wake.Set();
          });
    }
    co_await st->reader_wake.Wait();
  }
  co_return false;
}

// Asks, on a task, whether the client has logged in (through any
// connection) since the connection began; the reader waits meanwhile.
asio::awaitable<bool> LoggedIn(const StreamingPtr& st) {
  if (st->logged_in.load(std::memory_order_acquire)) co_return true;
  st->lookup_done = false;
  std::vector<runtime::Scheduler::Task> task;
  task.emplace_back([st] {
    st->LookUpTenant();
    asio::post(st->conn->Context(), [st] {
      st->lookup_done = true;
      st->reader_wake.Set();
    });
  });
  SubmitRequests(*st, task);
  while (!st->lookup_done && !st->stopping) co_await st->reader_wake.Wait();
  co_return st->logged_in.load(std::memory_order_acquire);
}

// Changes what the connection adds to the strangers' unfinished bytes to
// held; false when that takes the sum beyond its bound.
bool CountStrangerBuffered(Streaming& st, std::size_t held) {
  std::atomic<std::size_t>& sum = st.state->strangers_buffered;
  bool within = true;
  if (held == st.counted_buffered) return true;
  if (held > st.counted_buffered) {
    const std::size_t more = held - st.counted_buffered;
    within = sum.fetch_add(more, std::memory_order_relaxed) + more <= kStrangersBufferedBytes;
  } else {
    sum.fetch_sub(st.counted_buffered - held, std::memory_order_relaxed);
  }
  st.counted_buffered = held;
  return within;
}

asio::awaitable<void> Reader(StreamingPtr st) {
  Server::State& s = *st->state;
  // Requests decoded and holding a slot, queued together before the
  // reader waits for anything.
  std::vector<runtime::Scheduler::Task> ready;
  // Slots taken ahead for the requests still to be decoded from what has
  // been read, given back before the reader waits: taking them one by one
  // would make every request of every connection meet on one atomic.
  std::size_t credit = 0;
  auto hand_over = [&] {
    s.limit->Release(credit);
    credit = 0;
    SubmitRequests(*st, ready);
  };
  try {
    std::unique_ptr<transport::RequestDecoder> decoder = s.codec->NewRequestDecoder();
    // Whether the client is known to have logged in; until then the
    // decoder holds its messages to a stranger's bounds.
    bool trusted = st->logged_in.load(std::memory_order_acquire);
    if (!trusted) decoder->SetLimits(kStrangerMessageBytes, kStrangerElements);
    auto trust = [&] {
      trusted = true;
      decoder->RestoreLimits();
      CountStrangerBuffered(*st, 0);
    };
    // The decompressor and the full read buffer are made once the client
    // has sent something, so that a connection that stays silent costs
    // little more than its socket.
    std::optional<encoding::flate::Inflater> inflater;
    const std::size_t raw_size = std::max<std::size_t>(s.recv_buffer_size, 16);
    std::string raw(std::min(raw_size, kFirstReadSize), '\0');
    std::string compressed_in;
    std::string plain;
    std::size_t plain_pos = 0;
    base::Error read_err;
    base::Error inflate_err;
    for (;;) {
      if (!trusted && st->logged_in.load(std::memory_order_acquire)) trust();
      std::string_view view(plain.data() + plain_pos, plain.size() - plain_pos);
      transport::wireRequest req;
      bool complete = false;
      base::Error err = decoder->Decode(view, req, complete);
      plain_pos = plain.size() - view.size();
      if (err && !trusted && base::Is(err, transport::ErrMessageTooLarge())) {
        hand_over();
        if (co_await LoggedIn(st)) {
          trust();
          continue;
        }
      }
      if (err) {
        if (!st->stopping) st->Log(fmt::format("Cannot decode request: [{}]", err.Message()));
        break;
      }
      if (complete) {
        const std::size_t cost = std::max<std::size_t>(decoder->LastRequestSize(), 1);
        st->in_flight.fetch_add(1, std::memory_order_relaxed);
        const std::size_t held =
            st->in_flight_bytes.fetch_add(cost, std::memory_order_relaxed) + cost;
        // A stranger's first kStrangerUncountedBytes in flight stay off the
        // strangers' sum, so that the small calls of ordinary traffic do
        // not all meet on its one counter.
        const std::size_t stranger_cost = trusted || held <= kStrangerUncountedBytes ? 0 : cost;
        if (stranger_cost > 0) s.strangers_decoded.fetch_add(cost, std::memory_order_relaxed);
        if (credit == 0) {
          credit = s.limit->TryAcquireUpTo(kSlotBatch);
          if (credit > 0) s.NoteStart();
        }
        if (credit > 0) {
          --credit;
        } else {
          SubmitRequests(*st, ready);
          if (!co_await AcquireSlot(st)) {
            // Never started: what it counted is taken back here.
            st->in_flight.fetch_sub(1, std::memory_order_relaxed);
            st->in_flight_bytes.fetch_sub(cost, std::memory_order_relaxed);
            if (stranger_cost > 0) s.strangers_decoded.fetch_sub(cost, std::memory_order_relaxed);
            break;
          }
        }
        ready.emplace_back([st, req = std::move(req), cost, stranger_cost]() mutable {
          ServeRequest(st, std::move(req), cost, stranger_cost);
        });
        bool strangers = false;
        if (!HasRoom(*st, trusted, &strangers)) {
          hand_over();
          if (!co_await WaitForRoom(st, trusted)) break;
        }
        continue;
      }
      if (!trusted && !CountStrangerBuffered(*st, decoder->Buffered() + plain.size() - plain_pos)) {
        hand_over();
        if (co_await LoggedIn(st)) {
          trust();
        } else {
          if (!st->stopping) {
            st->Log(fmt::format(
                "Closing the connection: its unfinished messages take the bytes that clients "
                "which have not logged in may hold together beyond {}",
                kStrangersBufferedBytes));
          }
          break;
        }
      }
      plain.erase(0, plain_pos);
      plain_pos = 0;
      if (st->compressed && !compressed_in.empty()) {
        if (!inflater) inflater.emplace();
        std::string_view in(compressed_in);
        err = inflater->Inflate(in, plain, s.recv_buffer_size);
        compressed_in.erase(0, compressed_in.size() - in.size());
        if (err) {
          // What came out ahead of the corrupt bytes may hold requests;
          // they are decoded and run first, and the error ends the stream
          // after them.
          inflate_err = err;
          compressed_in.clear();
        }
        continue;
      }
      if (inflate_err) {
        if (!st->stopping)
          st->Log(fmt::format("Cannot decode request: [{}]", inflate_err.Message()));
        break;
      }
      if (read_err) {
        // The end of the stream, inside a record or not, ends the
        // connection quietly, as does its own closing.
        if (read_err != base::ErrEOF && read_err != base::ErrUnexpectedEOF && !st->stopping) {
          st->Log(fmt::format("Cannot decode request: [{}]", read_err.Message()));
        }
        break;
      }
      hand_over();
      transport::IoResult r = co_await CountedRead(*st, raw.data(), raw.size());
      (st->compressed ? compressed_in : plain).append(raw.data(), r.n);
      if (r.n > 0 && raw.size() < raw_size) raw.resize(raw_size);
      read_err = r.err;
    }
  } catch (const std::exception& e) {
    st->Log(fmt::format("Panic when reading data from client: {}", e.what()));
  }
  CountStrangerBuffered(*st, 0);
  hand_over();
}

// Hands buffered stream bytes on: through the compressor when there is one,
// and to the connection once out holds at least threshold bytes.
asio::awaitable<base::Error> Drain(Streaming& st,
                                   std::optional<encoding::flate::Deflater>& deflater,
                                   std::string& buf, std::string& out, std::size_t threshold,
                                   bool sync) {
  if (st.compressed) {
    if (!deflater) deflater.emplace();
    if (!buf.empty()) {
      if (auto err = deflater->Write(buf, out)) co_return err;
      buf.clear();
    }
    if (sync) {
      if (auto err = deflater->Flush(out)) co_return err;
    }
  } else if (out.empty()) {
    // Large answers are written from where they were encoded, not copied.
    out.swap(buf);
  } else {
    out.append(buf);
    buf.clear();
  }
  if (!out.empty() && out.size() >= threshold) {
    base::Error err = co_await CountedWrite(st, out);
    out.clear();
    if (err) co_return err;
  }
  co_return base::Error();
}

asio::awaitable<void> Writer(StreamingPtr st) {
  Server::State& s = *st->state;
  asio::io_context& ctx = st->conn->Context();
  std::unique_ptr<transport::ResponseEncoder> encoder = s.codec->NewResponseEncoder();
  // Made with the first response, for the same reason as the reader's
  // buffers.
  std::optional<encoding::flate::Deflater> deflater;
  const std::size_t buf_size = s.send_buffer_size;
  std::string buf;
  std::string out;
  bool flush_pending = false;
  bool flush_due = false;
  asio::steady_timer flush_timer(ctx);
  const bool delayed = s.flush_delay.Nanoseconds() > 0;

  // Responses taken from the queue and not yet encoded.
  std::deque<transport::wireResponse> taken;
  auto next = [&taken]() -> std::optional<transport::wireResponse> {
    if (taken.empty()) return std::nullopt;
    std::optional<transport::wireResponse> resp(std::move(taken.front()));
    taken.pop_front();
    return resp;
  };

  for (;;) {
    if (taken.empty()) st->queue.TryPopSome(taken, kWriterBatch);
    std::optional<transport::wireResponse> resp = next();
    if (!resp && !st->stopping) {
      // Give request tasks that are about to finish one chance first, so a
      // burst of responses shares one flush.
      co_await asio::post(ctx, asio::use_awaitable);
      st->queue.TryPopSome(taken, kWriterBatch);
      resp = next();
    }
    if (!resp) {
      if (st->stopping) break;
      if (flush_pending && (!delayed || flush_due)) {
        base::Error err = co_await Drain(*st, deflater, buf, out, 1, true);
        flush_pending = false;
        if (err) {
          if (!st->stopping) {
            s.log(fmt::format(
                "quobe.Server: [{}]->[{}]: Cannot flush responses to underlying stream: [{}]",
                st->client_addr, s.addr, err.Message()));
          }
          break;
        }
        continue;
      }
      std::weak_ptr<Streaming> weak = st;
      if (st->queue.WaitNonEmpty([weak] {
            if (auto self = weak.lock()) self->WakeWriter();
          })) {
        co_await st->writer_wake.Wait();
      }
      continue;
    }
    if (!flush_pending) {
      flush_pending = true;
      if (delayed) {
        flush_due = false;
        flush_timer.expires_after(s.flush_delay.Chrono());
        flush_timer.async_wait(
            [weak = std::weak_ptr<Streaming>(st), &flush_due](boost::system::error_code ec) {
              auto self = weak.lock();
              if (ec || !self) return;
              flush_due = true;
              self->writer_wake.Set();
            });
      }
    }
    base::Error err = encoder->Encode(*resp, buf);
    if (!err) s.stats->RPCCalls.fetch_add(1, std::memory_order_relaxed);
    if (!err && buf.size() >= buf_size)
      err = co_await Drain(*st, deflater, buf, out, buf_size, false);
    if (err) {
      st->Log(fmt::format("Cannot send response to wire: [{}]", err.Message()));
      break;
    }
  }
  flush_timer.cancel();
  // The timer's handler refers to flush_due; let a cancelled wait finish
  // before this frame goes.
  co_await asio::post(ctx, asio::use_awaitable);
}

// Runs task on the connection's thread and reports its end to st.
void SpawnPart(const StreamingPtr& st, asio::awaitable<void> task) {
  asio::co_spawn(st->conn->Context(), std::move(task), [st](std::exception_ptr) {
    ++st->ended;
    st->done.Set();
  });
}

asio::awaitable<transport::OnConnectResult> RunHook(const transport::OnConnectFunc& hook,
                                                    std::shared_ptr<transport::Conn> conn) {
  return asio::async_initiate<const asio::use_awaitable_t<>, void(transport::OnConnectResult)>(
      [&hook, conn](auto handler) mutable {
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        hook(std::move(conn), [shared](transport::OnConnectResult r) { (*shared)(std::move(r)); });
      },
      asio::use_awaitable);
}

asio::awaitable<void> ConnectionTask(StatePtr s, std::shared_ptr<ConnControl> ctl) {
  std::shared_ptr<transport::Conn> conn = ctl->conn;
  std::string client_addr;
  if (s->on_connect) {
    transport::OnConnectResult r = co_await RunHook(s->on_connect, conn);
    if (r.err) {
      s->log(fmt::format("quobe.Server: [{}]->[{}]. OnConnect error: [{}]", r.client_addr, s->addr,
                         r.err.Message()));
      conn->Close();
      co_return;
    }
    conn = std::move(r.conn);
    ctl->conn = conn;
    client_addr = std::move(r.client_addr);
  }
  if (ctl->stopped) {
    conn->Close();
    co_return;
  }
  if (client_addr.empty()) client_addr = conn->RemoteAddr();

  auto timed_out = std::make_shared<bool>(false);
  asio::steady_timer timer(conn->Context(), kHandshakeTimeout);
  timer.async_wait([timed_out, conn, s, client_addr](boost::system::error_code ec) {
    if (ec) return;
    *timed_out = true;
    s->log(fmt::format("quobe.Server: [{}]->[{}]. Cannot obtain handshake from client during 10s",
                       client_addr, s->addr));
    conn->Close();
  });
  char compression = 0;
  transport::IoResult r = co_await transport::ReadFullAwait(*conn, &compression, 1);
  timer.cancel();
  if (r.err) {
    s->log(fmt::format("quobe.Server: [{}]->[{}]. Error when reading handshake from client: [{}]",
                       client_addr, s->addr, r.err.Message()));
    conn->Close();
    co_return;
  }
  if (*timed_out || ctl->stopped) {
    conn->Close();
    co_return;
  }

  auto st = std::make_shared<Streaming>(s, conn, client_addr, compression != 0);
  ctl->stop = [weak = std::weak_ptr<Streaming>(st)] {
    if (auto self = weak.lock()) self->Stop();
  };
  SpawnPart(st, Reader(st));
  SpawnPart(st, Writer(st));
  co_await st->done.Wait();
  st->Stop();
  while (st->ended < 2) co_await st->done.Wait();
  ctl->stop = nullptr;
}

}  // namespace

void StopConnection(ConnControl& ctl) {
  ctl.stopped = true;
  if (ctl.stop) ctl.stop();
  ctl.conn->Close();
}

void StartConnection(StatePtr state, std::shared_ptr<transport::Conn> conn) {
  auto ctl = std::make_shared<ConnControl>();
  ctl->context = &conn->Context();
  ctl->conn = conn;
  {
    std::lock_guard lock(state->conns_mu);
    state->conns.emplace(ctl.get(), ctl);
  }
  // Stop marks the server before it walks the connections, so one that
  // registered after the walk sees the mark here.
  if (state->stopping) asio::post(*ctl->context, [ctl] { StopConnection(*ctl); });
  state->TaskStarted();
  asio::co_spawn(conn->Context(), ConnectionTask(state, ctl), [state, ctl](std::exception_ptr ep) {
    if (ep) {
      try {
        std::rethrow_exception(ep);
      } catch (const std::exception& e) {
        state->log(
            fmt::format("quobe.Server: [{}]. Connection task failed: {}", state->addr, e.what()));
      }
      ctl->conn->Close();
    }
    {
      std::lock_guard lock(state->conns_mu);
      state->conns.erase(ctl.get());
    }
    state->TaskEnded();
  });
}

}  // namespace norq::quobe::server
