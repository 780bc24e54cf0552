/*
 * Runs requests through a shared State that exists only between Start and Stop, so a null state_
 * means the client is not running. Start copies the public fields into it, fills in defaults and
 * starts one thread per connection slot. Every request goes through Queue, which appends to the
 * State's bounded queue under mu and wakes the threads. CallTimeout then waits on the AsyncResult,
 * while Send and CallAsync return once the request is queued.
 */
#include "quobe/client/client.h"

#include <fmt/format.h>

#include "quobe/client/client_state.h"
#include "quobe/transport/gob_codec.h"
#include "quobe/transport/panic.h"
#include "quobe/transport/stream_buffers.h"

namespace norq::quobe::client {

Client::Client() = default;

Client::~Client() {
  // Stop panics on a client that is not started, hence the test.
  if (state_) Stop();
}

void Client::Start() {
  if (state_) {
    transport::LogPanic(
        "quobe.Client: the given client is already started. Call Client.Stop() before calling "
        "Client.Start() again!");
  }
  // Registers the library's payload records with the typed-value stream.
  transport::GobCodec codec;
  auto s = std::make_shared<State>();
  s->addr = Addr;
  s->pending_requests = PendingRequests > 0 ? PendingRequests : kDefaultPendingRequests;
  s->flush_delay = FlushDelay.Nanoseconds() == 0 ? transport::kDefaultFlushDelay : FlushDelay;
  s->compress = !DisableCompression;
  s->send_buffer_size = SendBufferSize > 0 ? SendBufferSize : transport::kDefaultBufferSize;
  s->recv_buffer_size = RecvBufferSize > 0 ? RecvBufferSize : transport::kDefaultBufferSize;
  s->on_connect = OnConnect;
  s->dial = Dial ? Dial : DialFunc(DialTCP);
  s->log = LogError ? LogError : transport::LoggerFunc(transport::DefaultErrorLogger);
  s->stats = &Stats;
  s->ready = &ClientReadyChan;
  // Written back to the public field, not to State, because Call and Batch::Call read the time-out
  // from there.
  if (RequestTimeout.Nanoseconds() <= 0) RequestTimeout = kDefaultRequestTimeout;
  int conns = Conns > 0 ? Conns : kDefaultClientConns;
  // Each thread holds its own reference to the State, so the State cannot go away under a running
  // slot.
  for (int i = 0; i < conns; ++i) s->slots.emplace_back([s] { RunClientSlot(s); });
  state_ = std::move(s);
}

void Client::Stop() {
  if (!state_) transport::LogPanic("quobe.Client: the client must be started before stopping it");
  {
    std::lock_guard lock(state_->mu);
    // Set under mu so that a thread which tests the flag under mu before waiting on cv cannot miss
    // the wake-up below.
    state_->stopping = true;
  }
  state_->cv.notify_all();
  for (std::thread& t : state_->slots) t.join();
  state_.reset();
}

std::pair<transport::Value, base::Error> Client::Call(transport::Value request) {
  return CallTimeout(std::move(request), RequestTimeout);
}

std::pair<transport::Value, base::Error> Client::CallTimeout(transport::Value request,
                                                             base::Duration timeout) {
  auto [result, err] = Queue(std::move(request), true);
  if (err) return {transport::Value(), err};
  // The time-out counts from after queueing. On expiry the request is not withdrawn; a late answer
  // completes a result this call no longer reads.
  if (!result->WaitUntil(transport::Clock::now() + timeout.Chrono()))
    return {transport::Value(), TimeoutError(timeout)};
  return {result->Response, result->Error};
}

base::Error Client::TimeoutError(base::Duration timeout) {
  std::string msg = fmt::format("quobe.Client: [{}]. Cannot obtain response during timeout={}",
                                state_->addr, timeout.String());
  state_->log(msg);
  return NewClientError(ClientError::Kind::kTimeout, msg);
}

std::unique_ptr<Client> NewTLSClient(const std::string& addr, ClientTLSConfig config) {
  auto c = std::make_unique<Client>();
  c->Addr = addr;
  c->Dial = NewTLSDialer(std::move(config));
  return c;
}

std::unique_ptr<Batch> Client::NewBatch() { return std::make_unique<Batch>(*this); }

// An empty error means only that the request was queued, since the result handle is dropped here
// and later failures are not reported to the caller.
base::Error Client::Send(transport::Value request) {
  return Queue(std::move(request), false).second;
}

std::pair<std::shared_ptr<AsyncResult>, base::Error> Client::CallAsync(transport::Value request) {
  return Queue(std::move(request), true);
}

// Never waits for room: a full queue gives a null result and an overflow error at once, which
// Batch uses as its signal to retry.
std::pair<std::shared_ptr<AsyncResult>, base::Error> Client::Queue(transport::Value request,
                                                                   bool wants_reply,
                                                                   Unpacker unpack) {
  if (!state_)
    transport::LogPanic("quobe.Client: the client must be started before sending requests");
  auto result = std::make_shared<AsyncResult>(std::move(request), wants_reply, std::move(unpack));
  bool queued = false;
  {
    std::lock_guard lock(state_->mu);
    // With a capacity of 2, a request is taken at size 0 or 1 and refused at size 2.
    if (state_->queue.size() < state_->pending_requests) {
      state_->queue.push_back(result);
      queued = true;
    }
  }
  // Handled after the lock is released, so a slow LogError hook does not hold up other callers or
  // the slots.
  if (!queued) {
    std::string msg = fmt::format(
        "quobe.Client: [{}]. Requests' queue with size={} is overflown. Try increasing "
        "Client.PendingRequests value",
        state_->addr, state_->pending_requests);
    state_->log(msg);
    return {nullptr, NewClientError(ClientError::Kind::kOverflow, msg)};
  }
  state_->cv.notify_all();
  return {std::move(result), {}};
}

}  // namespace norq::quobe::client
