// The reload queue: organisations whose API definitions or policies
// changed, waiting for their data to be reloaded.
//
// One task of the queue's own takes at most one organisation per tick of
// its creator's ticker and runs the reload function with it, on that task,
// so reloads never overlap. A reload that fails puts the organisation back
// at the end of the line. An organisation waits in the queue at most once:
// pushing one that is already waiting does nothing, while one pushed during
// its own reload waits for one more.
//
// The task ends when the context given to NewQueue ends, when the tick
// channel is closed, or when the queue is destroyed.
//
// Thread-safety: Push may be called from any thread at the same time as the
// queue task runs; mu is held only for the list and index operations, never
// while the reload function runs.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>

#include "base/context.h"
#include "base/error.h"
#include "base/ticker.h"

namespace norq::reload {

using ReloadFunc = std::function<base::Error(const std::string& orgID)>;

class Queue {
 public:
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;
  // Ends the queue task and waits for it (a reload in progress finishes).
  ~Queue();

  // Appends the organisation unless it is already waiting.
  void Push(const std::string& orgID);

  // Takes the first waiting organisation off the queue; nullopt when none
  // waits. Only the queue task calls it.
  std::optional<std::string> Pop();

  // Whether any organisation is waiting.
  bool shouldReload();

 private:
  friend std::unique_ptr<Queue> NewQueue(const base::Context& ctx,
                                         std::shared_ptr<base::Ticker::TickChannel> ticker,
                                         ReloadFunc reloadFn);
  Queue(const base::Context& parent, std::shared_ptr<base::Ticker::TickChannel> ticker,
        ReloadFunc reloadFn);

  void loop();

  std::mutex mu;
  std::deque<std::string> orgQueue;          // guarded by mu
  std::unordered_set<std::string> orgIndex;  // guarded by mu; exactly the members of orgQueue
  base::Context ctx;
  base::CancelFunc cancelFn;
  const ReloadFunc reloadFn;
  const std::shared_ptr<base::Ticker::TickChannel> ticker;
  std::thread task;
};

// A queue with an empty list, a context of its own derived from ctx, and
// its task already started. ticker paces the task; it belongs to the
// caller (a base::Ticker's channel, or any channel the caller sends ticks
// on).
std::unique_ptr<Queue> NewQueue(const base::Context& ctx,
                                std::shared_ptr<base::Ticker::TickChannel> ticker,
                                ReloadFunc reloadFn);

}  // namespace norq::reload
