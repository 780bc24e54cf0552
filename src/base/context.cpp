/*
 * Implements contexts as immutable nodes that are linked to their parents for value lookup and
 * point to a shared CancelState that records how they end. Cancel is the single way to end a
 * state: the first call fixes the error, wakes waiters, drops the timer and the parent link, and
 * then runs the callbacks. Children hook into their parent as such callbacks, so an end travels
 * down the tree one Cancel at a time. Deadlines reach Cancel through a single timer thread. A
 * child owns its parent's state, while parents and timers hold children only weakly, so dropping
 * the last handle cleans up.
 */
#include "base/context.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace norq::base {

const Error Canceled = New(std::string(kCanceledText));
const Error DeadlineExceeded = New(std::string(kDeadlineExceededText));

namespace {

using Clock = Context::Clock;

// Saturates, so a huge timeout becomes the clock's last instant instead of wrapping into the past.
Clock::time_point After(Duration d) { return AddSaturating(Clock::now(), d); }

// One process-wide thread fires every deadline, so a deadline costs a map
// entry rather than a thread. It is never stopped: contexts with deadlines
// may be alive until the process exits.
class TimerQueue {
 public:
  // The queue is never deleted, because its detached thread may still use the mutex and the maps
  // while static objects are being destroyed at exit.
  static TimerQueue& Get() {
    static TimerQueue* queue = new TimerQueue();
    return *queue;
  }

  // Pairing the time with the id keeps timers for the same instant apart and fires them in the
  // order they were added. Ids start at 1, which leaves 0 free to mean "no timer" in CancelState.
  uint64_t Add(Clock::time_point when, std::function<void()> fn) {
    std::lock_guard lock(mu_);
    uint64_t id = ++next_id_;
    timers_.emplace(std::make_pair(when, id), std::move(fn));
    when_.emplace(id, when);
    // The new timer may be due before the one Run is sleeping for, so Run has to look again.
    cv_.notify_one();
    return id;
  }

  // Does not wait for a timer that is firing right now.
  void Remove(uint64_t id) {
    std::lock_guard lock(mu_);
    auto it = when_.find(id);
    // A timer that was taken for firing is already gone from both maps, so removing it late does
    // nothing.
    if (it == when_.end()) return;
    timers_.erase(std::make_pair(it->second, id));
    when_.erase(it);
  }

 private:
  TimerQueue() {
    std::thread([this] { Run(); }).detach();
  }

  void Run() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (timers_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto first = timers_.begin();
      // A copy: the entry may be removed while this thread waits.
      Clock::time_point due = first->first.first;
      if (due > Clock::now()) {
        // Whatever ends the wait, the loop starts over from the first entry, which covers spurious
        // wakeups, earlier timers and removed ones.
        cv_.wait_until(lock, due);
        continue;
      }
      std::function<void()> fn = std::move(first->second);
      when_.erase(first->first.second);
      timers_.erase(first);
      // The callback must run unlocked: ending a state calls Remove, which takes this same mutex.
      lock.unlock();
      fn();
      fn = nullptr;
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  // Ordered by time and then id, so begin() is the next timer due; when_ gives Remove the time it
  // needs to rebuild a key.
  std::map<std::pair<Clock::time_point, uint64_t>, std::function<void()>> timers_;
  std::unordered_map<uint64_t, Clock::time_point> when_;
  uint64_t next_id_ = 0;
};

}  // namespace

namespace context_internal {

// The cancellation state shared by a cancellable context, the contexts
// derived from it by WithValue, and its cancel function.
class CancelState {
 public:
  explicit CancelState(std::optional<Clock::time_point> deadline) : deadline_(deadline) {}

  // Runs once no handle is left. A state that has ended gave up both links in Cancel, so there is
  // something to release here only if it never ended.
  ~CancelState() {
    if (timer_id_ != 0) TimerQueue::Get().Remove(timer_id_);
    if (parent_) parent_->Unregister(parent_registration_);
  }

  CancelState(const CancelState&) = delete;
  CancelState& operator=(const CancelState&) = delete;

  const std::optional<Clock::time_point>& Deadline() const { return deadline_; }

  // Lock-free check. done_ is set after err_ under the same lock, so once this returns true, Err()
  // returns the error.
  bool IsDone() const { return done_.load(std::memory_order_acquire); }

  Error Err() const {
    std::lock_guard lock(mu_);
    return err_;
  }

  // Makes this state a child of parent: it ends when parent ends.
  static void Attach(const std::shared_ptr<CancelState>& child,
                     const std::shared_ptr<CancelState>& parent) {
    if (!parent) return;
    // A strong pointer here would let the parent keep every child alive, and the destructor that
    // unregisters a dropped child would not run.
    std::weak_ptr<CancelState> weak = child;
    // The callback is stored inside the parent, so owning the parent from it would form a cycle.
    // The raw pointer is valid whenever the parent runs it.
    CancelState* raw_parent = parent.get();
    std::function<void()> propagate = [weak, raw_parent] {
      if (auto c = weak.lock()) c->Cancel(raw_parent->Err());
    };
    uint64_t id = parent->Register(propagate);
    // An id of 0 means the parent has already ended, so the child ends at once with the same
    // error.
    if (id == 0) {
      child->Cancel(parent->Err());
      return;
    }
    std::lock_guard lock(child->mu_);
    // A child already ended here was ended by that very registration, which
    // the parent has dropped by now.
    if (child->err_) return;
    child->parent_ = parent;
    child->parent_registration_ = id;
  }

  void ArmTimer(const std::shared_ptr<CancelState>& self, Clock::time_point when) {
    std::weak_ptr<CancelState> weak = self;
    uint64_t id = TimerQueue::Get().Add(when, [weak] {
      if (auto s = weak.lock()) s->Cancel(DeadlineExceeded);
    });
    std::unique_lock lock(mu_);
    // The state may have ended between Add and this lock, when timer_id_ was still 0 and Cancel
    // had no timer to remove. The timer is therefore removed here, with mu_ released so that the
    // two mutexes are never held together.
    if (err_) {
      lock.unlock();
      TimerQueue::Get().Remove(id);
      return;
    }
    timer_id_ = id;
  }

  // Only the first call has any effect, so the first error stays. The links are taken out under
  // the lock, which makes sure each is released once.
  void Cancel(const Error& why) {
    std::shared_ptr<CancelState> parent;
    uint64_t registration;
    uint64_t timer;
    {
      std::lock_guard lock(mu_);
      if (err_) return;
      err_ = why;
      done_.store(true, std::memory_order_release);
      parent = std::move(parent_);
      registration = std::exchange(parent_registration_, 0);
      timer = std::exchange(timer_id_, 0);
      done_cv_.notify_all();
    }
    if (timer != 0) TimerQueue::Get().Remove(timer);
    // Must happen without mu_: Unregister may wait for the parent's thread, which may itself be
    // inside this child's Cancel waiting for mu_.
    if (parent) parent->Unregister(registration);
    RunCallbacks();
  }

  // Stores fn (moving from it) and returns its id; returns 0 and leaves fn
  // alone when the state has already ended.
  uint64_t Register(std::function<void()>& fn) {
    std::lock_guard lock(mu_);
    // Checked under the lock that Cancel holds when it sets err_, so a callback is either stored
    // in time for RunCallbacks or refused, never lost.
    if (err_) return 0;
    uint64_t id = ++next_id_;
    callbacks_.emplace(id, std::move(fn));
    return id;
  }

  // The id must come from Register; 0 is what running_id_ holds when no callback is running.
  bool Unregister(uint64_t id) {
    std::unique_lock lock(mu_);
    if (callbacks_.erase(id) > 0) return true;
    // A callback that unregisters itself, or the child whose propagation is
    // running on this thread, must not wait for itself.
    std::thread::id self = std::this_thread::get_id();
    callback_done_cv_.wait(lock, [&] { return running_id_ != id || running_thread_ == self; });
    return false;
  }

  void Wait() const {
    std::unique_lock lock(mu_);
    done_cv_.wait(lock, [&] { return static_cast<bool>(err_); });
  }

  bool WaitUntil(Clock::time_point until) const {
    std::unique_lock lock(mu_);
    return done_cv_.wait_until(lock, until, [&] { return static_cast<bool>(err_); });
  }

 private:
  // Only the Cancel call that ended the state gets here. Register refuses new entries by then, so
  // the map can only shrink and the loop ends. The lowest id goes first, which is registration
  // order.
  void RunCallbacks() {
    std::unique_lock lock(mu_);
    while (!callbacks_.empty()) {
      auto it = callbacks_.begin();
      std::function<void()> fn = std::move(it->second);
      // Set in the same locked step that erases the entry, so Unregister finds the callback either
      // still stored or marked as running.
      running_id_ = it->first;
      running_thread_ = std::this_thread::get_id();
      callbacks_.erase(it);
      lock.unlock();
      fn();
      // Destroys the captured objects before waiters in Unregister are released, as they may rely
      // on nothing of the callback being left.
      fn = nullptr;
      lock.lock();
      running_id_ = 0;
      callback_done_cv_.notify_all();
    }
  }

  const std::optional<Clock::time_point> deadline_;
  mutable std::mutex mu_;
  mutable std::condition_variable done_cv_;
  std::condition_variable callback_done_cv_;
  std::atomic<bool> done_{false};
  Error err_;
  std::shared_ptr<CancelState> parent_;
  uint64_t parent_registration_ = 0;
  uint64_t timer_id_ = 0;
  std::map<uint64_t, std::function<void()>> callbacks_;
  uint64_t next_id_ = 0;
  uint64_t running_id_ = 0;
  std::thread::id running_thread_;
};

// One link in a context's chain. A null state means the context never ends, and a null key marks a
// node that carries no value.
struct Node {
  std::shared_ptr<const Node> parent;
  const void* key = nullptr;
  std::shared_ptr<const void> value;
  std::shared_ptr<CancelState> state;
};

}  // namespace context_internal

using context_internal::CancelState;
using context_internal::Node;

struct ContextFactory {
  static Context Make(std::shared_ptr<const Node> node) { return Context(std::move(node)); }
  static const std::shared_ptr<const Node>& NodeOf(const Context& ctx) { return ctx.node_; }
  static const std::shared_ptr<CancelState>& StateOf(const Context& ctx) { return ctx.State(); }
};

DoneRegistration& DoneRegistration::operator=(DoneRegistration&& other) noexcept {
  if (this != &other) {
    // The callback registered so far is stopped first; otherwise it would stay registered with no
    // handle left to remove it.
    Stop();
    state_ = std::move(other.state_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

bool DoneRegistration::Stop() {
  if (!state_) return false;
  // Emptying state_ first makes a repeated Stop, or the destructor after it, return false at once.
  // The local pointer keeps the state alive during the wait.
  std::shared_ptr<CancelState> state = std::move(state_);
  return state->Unregister(std::exchange(id_, 0));
}

const std::shared_ptr<CancelState>& Context::State() const {
  // The function returns a reference, so contexts without a node need a lasting null pointer to
  // refer to.
  static const std::shared_ptr<CancelState> kNever;
  return node_ ? node_->state : kNever;
}

bool Context::IsDone() const {
  const auto& state = State();
  return state && state->IsDone();
}

Error Context::Err() const {
  const auto& state = State();
  return state ? state->Err() : Error();
}

std::optional<Context::Clock::time_point> Context::Deadline() const {
  const auto& state = State();
  if (!state) return std::nullopt;
  return state->Deadline();
}

void Context::Wait() const {
  if (const auto& state = State()) {
    state->Wait();
    return;
  }
  std::mutex never_mu;
  std::condition_variable never_cv;
  std::unique_lock lock(never_mu);
  // Nobody notifies this condition variable, and the constant false predicate sends spurious
  // wakeups back to waiting.
  never_cv.wait(lock, [] { return false; });
}

bool Context::WaitFor(Duration timeout) const { return WaitUntil(After(timeout)); }

bool Context::WaitUntil(Clock::time_point until) const {
  if (const auto& state = State()) return state->WaitUntil(until);
  std::this_thread::sleep_until(until);
  return false;
}

DoneRegistration Context::OnDone(std::function<void()> callback) const {
  const auto& state = State();
  if (!state) return {};
  // Register moves from callback only when it succeeds, so on 0 the callback is still intact and
  // can be run here.
  uint64_t id = state->Register(callback);
  if (id == 0) {
    callback();
    return {};
  }
  return DoneRegistration(state, id);
}

// Walks from this node towards the root, so the nearest value for a key hides those further up.
// The cost grows with the depth of the chain.
std::shared_ptr<const void> Context::LookUp(const void* key) const {
  for (const Node* n = node_.get(); n != nullptr; n = n->parent.get()) {
    if (n->key == key) return n->value;
  }
  return nullptr;
}

namespace {

std::pair<Context, CancelFunc> NewCancellable(const Context& parent,
                                              std::optional<Clock::time_point> deadline) {
  auto state = std::make_shared<CancelState>(deadline);
  CancelState::Attach(state, ContextFactory::StateOf(parent));
  auto node = std::make_shared<Node>();
  node->parent = ContextFactory::NodeOf(parent);
  node->state = state;
  // The cancel function owns the state too, so the state outlives the context handles for as long
  // as a copy of the function exists.
  CancelFunc cancel = [state] { state->Cancel(Canceled); };
  return {ContextFactory::Make(std::move(node)), std::move(cancel)};
}

}  // namespace

Clock::time_point AddSaturating(Clock::time_point t, Duration d) {
  auto step = std::chrono::duration_cast<Clock::duration>(d.Chrono());
  // Compares against the limit minus the step, which cannot overflow for a step of known sign.
  // With t at max() and a step of 1, t exceeds max() - 1 and the result stays max().
  if (step > Clock::duration::zero() && t > Clock::time_point::max() - step) {
    return Clock::time_point::max();
  }
  if (step < Clock::duration::zero() && t < Clock::time_point::min() - step) {
    return Clock::time_point::min();
  }
  return t + step;
}

Context Background() { return Context(); }

std::pair<Context, CancelFunc> WithCancel(const Context& parent) {
  // Passes on the parent's deadline for Deadline() to report, but arms no timer: the parent's end
  // brings the child down.
  return NewCancellable(parent, parent.Deadline());
}

std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Clock::time_point deadline) {
  if (auto inherited = parent.Deadline(); inherited && *inherited <= deadline) {
    return WithCancel(parent);
  }
  auto made = NewCancellable(parent, deadline);
  const auto& state = ContextFactory::StateOf(made.first);
  if (deadline <= Clock::now()) {
    // Ends the context before it is returned instead of leaving that to the timer thread. If the
    // parent had already ended it, the parent's error stays.
    state->Cancel(DeadlineExceeded);
  } else {
    state->ArmTimer(state, deadline);
  }
  return made;
}

std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Duration timeout) {
  return WithDeadline(parent, After(timeout));
}

Context WithValueErased(const Context& parent, const void* key, std::shared_ptr<const void> value) {
  auto node = std::make_shared<Node>();
  node->parent = ContextFactory::NodeOf(parent);
  node->key = key;
  node->value = std::move(value);
  // Sharing the parent's state makes both end at the same moment, with nothing to register or
  // release.
  node->state = ContextFactory::StateOf(parent);
  return ContextFactory::Make(std::move(node));
}

// Leaves state null, so the new context never ends, while the parent link still serves value
// lookups.
Context WithoutCancel(const Context& parent) {
  auto node = std::make_shared<Node>();
  node->parent = ContextFactory::NodeOf(parent);
  return ContextFactory::Make(std::move(node));
}

}  // namespace norq::base
