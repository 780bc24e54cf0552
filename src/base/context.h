// Cancellation, deadlines and request-scoped values, with the semantics of
// Go's context package.
//
// A Context is a cheap, copyable handle to an immutable node of a tree. The
// default-constructed Context is Background(): never done, no deadline, no
// values. WithCancel, WithDeadline and WithTimeout derive children that end
// when their cancel function is called, their deadline passes or their
// parent ends, whichever comes first; a child ends with its parent's error.
// WithValue adds one key/value pair; WithoutCancel keeps the values but is
// never done.
//
// A cancellable child releases its registration with its parent when it is
// cancelled or when the last handle to it (contexts and cancel functions
// alike) is dropped, so short-lived children of a long-lived context do not
// pile up.
//
// Waiting: Wait, WaitFor and WaitUntil block the calling thread; OnDone
// registers a callback for code that cannot block (an Asio component that
// wants a socket cancelled). Callbacks run on the thread that ends the
// context: the caller of the cancel function, the parent's canceller, or the
// process-wide deadline thread, so they must be short and must not block.
//
// Thread-safety: every operation may be called from any thread at the same
// time; cancel functions may be called any number of times.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "base/duration.h"
#include "base/error.h"

namespace norq::base {

inline constexpr std::string_view kCanceledText = "context canceled";
inline constexpr std::string_view kDeadlineExceededText = "context deadline exceeded";

// Err() of a context that was cancelled, and of one whose deadline passed.
extern const Error Canceled;
extern const Error DeadlineExceeded;

namespace context_internal {
class CancelState;
struct Node;
}  // namespace context_internal

// A key for WithValue. Keys are compared by identity (address), so two keys
// never collide whatever their types; define each one once, typically as a
// namespace-scope constant. The type parameter is the type of the value.
template <class T>
class ContextKey {
 public:
  constexpr ContextKey() = default;
  ContextKey(const ContextKey&) = delete;
  ContextKey& operator=(const ContextKey&) = delete;
};

// The registration made by Context::OnDone. Dropping it unregisters the
// callback (as Stop does), so keep it alive for as long as the callback
// should be able to run.
class [[nodiscard]] DoneRegistration {
 public:
  DoneRegistration() = default;
  DoneRegistration(std::shared_ptr<context_internal::CancelState> state, uint64_t id)
      : state_(std::move(state)), id_(id) {}
  DoneRegistration(DoneRegistration&& other) noexcept
      : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}
  DoneRegistration& operator=(DoneRegistration&& other) noexcept;
  DoneRegistration(const DoneRegistration&) = delete;
  DoneRegistration& operator=(const DoneRegistration&) = delete;
  ~DoneRegistration() { Stop(); }

  // Unregisters the callback. True when this prevented it from running;
  // false when it already ran, is running, or was never registered. When the
  // callback is running on another thread, Stop waits until it has returned,
  // so whatever it touches may be destroyed once Stop returns.
  bool Stop();

 private:
  std::shared_ptr<context_internal::CancelState> state_;
  uint64_t id_ = 0;
};

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // Background().
  Context() = default;

  // Whether the context has ended (Go: Done() is closed).
  bool IsDone() const;
  // nil while the context runs; Canceled or DeadlineExceeded once it ended.
  Error Err() const;
  // The instant at which the context ends by itself, when it has one.
  std::optional<Clock::time_point> Deadline() const;

  // Blocks until the context ends. Blocks for ever on a context that can
  // never end (Background, WithoutCancel), as receiving from Go's nil Done
  // channel does.
  void Wait() const;
  // Blocks until the context ends or the time has passed; true when it ended.
  bool WaitFor(Duration timeout) const;
  bool WaitUntil(Clock::time_point until) const;

  // Runs callback once when the context ends; at once, on this thread, when
  // it has already ended. A context that can never end never runs it.
  DoneRegistration OnDone(std::function<void()> callback) const;

  // The value stored under key by the nearest WithValue, or null.
  template <class T>
  std::shared_ptr<const T> Value(const ContextKey<T>& key) const {
    return std::static_pointer_cast<const T>(LookUp(&key));
  }

 private:
  friend struct ContextFactory;
  explicit Context(std::shared_ptr<const context_internal::Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const void> LookUp(const void* key) const;
  const std::shared_ptr<context_internal::CancelState>& State() const;

  std::shared_ptr<const context_internal::Node> node_;
};

// t + d on the steady clock, saturating at the clock's ends instead of
// overflowing, so "wait for ever" can be written as a very long duration.
Context::Clock::time_point AddSaturating(Context::Clock::time_point t, Duration d);

// Ends the context it was made with (and its children) with Canceled;
// later calls do nothing.
using CancelFunc = std::function<void()>;

Context Background();

std::pair<Context, CancelFunc> WithCancel(const Context& parent);

// A child that also ends with DeadlineExceeded at the deadline (at once when
// it has already passed). A parent whose own deadline comes first makes this
// a plain WithCancel child, as in Go.
std::pair<Context, CancelFunc> WithDeadline(const Context& parent,
                                            Context::Clock::time_point deadline);
std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Duration timeout);

// A child carrying one more value; it ends with its parent.
Context WithValueErased(const Context& parent, const void* key, std::shared_ptr<const void> value);
template <class T>
Context WithValue(const Context& parent, const ContextKey<T>& key, T value) {
  return WithValueErased(parent, &key, std::make_shared<const T>(std::move(value)));
}

// A child with the parent's values that never ends and has no deadline.
Context WithoutCancel(const Context& parent);

}  // namespace norq::base
