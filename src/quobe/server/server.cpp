/*
 * Runs the server's life cycle: Start copies the settings into a shared State, opens the listener
 * and sets off a self-renewing accept loop that hands connections to StartConnection. Callbacks
 * hold the State by shared_ptr, and a task count covers the accept loop and the connections. Stop
 * detaches the State, marks it stopping, closes what could still wait, then blocks until the count
 * is zero and the concurrency slots are free.
 */
#include "quobe/server/server.h"

#include <fmt/format.h>

#include <boost/asio/post.hpp>
#include <chrono>
#include <thread>

#include "quobe/server/peer_bounds.h"
#include "quobe/server/server_conn.h"
#include "quobe/server/server_state.h"
#include "quobe/transport/custom_listener.h"
#include "quobe/transport/panic.h"
#include "quobe/transport/stream_buffers.h"
#include "runtime/scheduler.h"

namespace norq::quobe::server {

namespace asio = boost::asio;

namespace {

// The pause before accepting again after a failed Accept.
constexpr std::chrono::seconds kAcceptRetryDelay{1};
// The keep-alive period of the default listener's connections.
constexpr std::chrono::seconds kDefaultKeepAlive{30};

// Tests the sign before the cast, since a negative int would become a huge size_t: 16 stays 16,
// while 0 and -5 give the fallback.
std::size_t OrDefault(int value, int fallback) {
  return static_cast<std::size_t>(value > 0 ? value : fallback);
}

void AcceptLoop(std::shared_ptr<Server::State> s) {
  s->listener->Accept([s](base::Error err, std::shared_ptr<transport::Conn> conn) {
    if (s->stopping) {
      if (conn) conn->Close();
      s->TaskEnded();
      return;
    }
    s->stats->AcceptCalls.fetch_add(1, std::memory_order_relaxed);
    if (err) {
      s->log(fmt::format("quobe.Server: [{}]. Cannot accept new connection: [{}]", s->addr,
                         err.Message()));
      s->stats->AcceptErrors.fetch_add(1, std::memory_order_relaxed);
      // The loop's task stays counted during the pause, so this path returns without TaskEnded.
      // The timer is touched only on its own executor, where Stop cancels it too.
      asio::post(s->accept_retry->get_executor(), [s] {
        s->accept_retry->expires_after(kAcceptRetryDelay);
        s->accept_retry->async_wait([s](boost::system::error_code ec) {
          if (ec || s->stopping) {
            s->TaskEnded();
            return;
          }
          AcceptLoop(s);
        });
      });
      return;
    }
    StartConnection(s, std::move(conn));
    AcceptLoop(s);
  });
}

}  // namespace

// Connections of one tenant share one counter. It sits behind a unique_ptr, so the returned
// pointer stays good after the lock is released and while the map grows.
std::atomic<std::size_t>* Server::State::TenantLent(const std::string& tenant) {
  std::lock_guard lock(tenants_mu);
  auto it = tenants_lent.find(tenant);
  if (it == tenants_lent.end()) {
    it = tenants_lent.emplace(tenant, std::make_unique<std::atomic<std::size_t>>(0)).first;
  }
  return it->second.get();
}

// Must run before the work that will call TaskEnded can finish: the accept loop and two
// connections make 3, and only the last end wakes the waiters.
void Server::State::TaskStarted() {
  std::lock_guard lock(tasks_mu);
  ++tasks;
}

void Server::State::TaskEnded() {
  std::lock_guard lock(tasks_mu);
  if (--tasks == 0) tasks_cv.notify_all();
}

void Server::State::WaitTasks() {
  std::unique_lock lock(tasks_mu);
  tasks_cv.wait(lock, [this] { return tasks == 0; });
}

void Server::State::WaitRequests() {
  // Polled: it runs once per Stop, and a request's last step, giving its
  // slot back, is one atomic addition that wakes nobody.
  while (!limit->AllFree(concurrency)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

Server::Server() = default;

Server::~Server() { Stop(); }

base::Error Server::Start() {
  if (!LogError) LogError = transport::DefaultErrorLogger;
  if (!Handler) transport::LogPanic("quobe.Server: Server.Handler cannot be nil");
  if (!Codec) transport::LogPanic("quobe.Server: Server.Codec cannot be nil");
  if (state_)
    transport::LogPanic(
        "quobe.Server: server is already running. Stop it before starting it again");

  auto s = std::make_shared<State>();
  // Only an exact zero is replaced; a negative delay is kept and makes the writer flush once no
  // response is ready.
  if (FlushDelay.Nanoseconds() == 0) FlushDelay = transport::kDefaultFlushDelay;
  s->addr = Addr;
  s->handler = Handler;
  s->concurrency = OrDefault(Concurrency, kDefaultConcurrency);
  s->flush_delay = FlushDelay;
  s->pending_responses = OrDefault(PendingResponses, kDefaultPendingMessages);
  s->answers_not_taken_limit = AnswersNotTakenLimit.Nanoseconds() > 0
                                   ? AnswersNotTakenLimit.Chrono()
                                   : std::chrono::steady_clock::duration(kAnswersNotTakenLimit);
  s->send_buffer_size = OrDefault(SendBufferSize, transport::kDefaultBufferSize);
  s->recv_buffer_size = OrDefault(RecvBufferSize, transport::kDefaultBufferSize);
  s->on_connect = OnConnect;
  if (!Listener) Listener = std::make_shared<transport::CustomListener>(kDefaultKeepAlive);
  s->listener = Listener;
  s->log = LogError;
  s->codec = Codec;
  s->tenant = Tenant;
  // Points into this Server while tasks keep the State alive on their own, so the destructor has
  // to wait in Stop before Stats goes away.
  s->stats = &Stats;

  if (base::Error err = s->listener->Init(Addr)) {
    base::Error wrapped = base::Wrap(
        fmt::format("quobe.Server: [{}]. Cannot listen to: [{}]", Addr, err.Message()), {err});
    s->log(wrapped.Message());
    return wrapped;
  }
  s->limit = std::make_unique<ConcurrencyLimit>(s->concurrency);
  s->NoteStart();
  s->accept_retry = std::make_unique<asio::steady_timer>(runtime::Scheduler::Default().Next());
  {
    std::lock_guard lock(state_mu_);
    // Set only after Init succeeded, so a failed listen leaves state_ null and Start can be called
    // again.
    state_ = s;
  }
  s->TaskStarted();
  AcceptLoop(s);
  return {};
}

bool Server::Starved() const {
  std::shared_ptr<State> s;
  {
    std::lock_guard lock(state_mu_);
    s = state_;
  }
  // An idle server may not have started a request for hours, so the age of the last start counts
  // only while something waits for a slot.
  if (!s || s->limit->Waiting() == 0) return false;
  auto since = std::chrono::steady_clock::now().time_since_epoch() -
               std::chrono::steady_clock::duration(s->last_start.load(std::memory_order_relaxed));
  return since >= kStarvedAfter;
}

base::Error Server::Serve() {
  if (base::Error err = Start()) return err;
  state_->WaitTasks();
  return {};
}

void Server::Stop() {
  std::shared_ptr<State> s;
  {
    std::lock_guard lock(state_mu_);
    s = std::move(state_);
  }
  if (!s) return;
  // Set before the listener closes, so that the accept callback this sets off ends the loop
  // instead of logging an error and retrying.
  s->stopping = true;
  s->listener->Close();
  asio::post(s->accept_retry->get_executor(), [s] { s->accept_retry->cancel(); });
  {
    std::lock_guard lock(s->conns_mu);
    for (auto& [raw, weak] : s->conns) {
      if (auto ctl = weak.lock()) {
        asio::post(*ctl->context, [ctl] { StopConnection(*ctl); });
      }
    }
  }
  // Connections go first, because a live reader could still take slots; request handlers are not
  // in the task count and are awaited through their slots.
  s->WaitTasks();
  // Handlers still queued or running finish here; their responses are
  // dropped.
  s->WaitRequests();
}

}  // namespace norq::quobe::server
