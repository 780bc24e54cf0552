// UpsertLanes: one upsert at a time per lane, in the order the callers
// came. An aggregate writer upserts an organisation's rows of one table in
// that organisation's lane: concurrent batches of one organisation meet on
// the same rows, where PostgreSQL would make each statement wait for the
// row locks of the one before it while holding a connection, a snapshot
// that keeps the table's dead row versions from being pruned, and a retry
// of its conflict checks. Queued here instead, each statement finds the
// rows free; lanes of other organisations and tables run side by side.
//
// Thread-safety: Take and the release of a Held may run from any thread at
// once.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/context.h"
#include "base/error.h"

namespace norq::analytics::ulvos::sqldb {

class UpsertLanes {
 public:
  // The lane taken by Take, released when this is destroyed. The lanes
  // must outlive it.
  class Held {
   public:
    Held() = default;
    Held(Held&& other) noexcept;
    Held& operator=(Held&& other) noexcept;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { Release(); }
    void Release();

   private:
    friend class UpsertLanes;
    UpsertLanes* lanes_ = nullptr;
    std::string key_;
  };

  // Holds the lane of key in *held once every caller that came before has
  // released it; ctx ending first gives ctx.Err() and holds nothing. The
  // wait sits in a runtime::BlockingRegion.
  base::Error Take(const base::Context& ctx, const std::string& key, Held* held);

  // Lanes held or waited for (for tests: a lane no one uses is let go).
  size_t LanesInUse();

 private:
  struct Waiter {
    std::condition_variable cv;
    bool granted = false;
    bool cancelled = false;
  };
  struct Lane {
    std::deque<std::shared_ptr<Waiter>> waiters;
  };

  void release(const std::string& key);

  std::mutex mu_;
  // A lane is here while held; its waiters queue behind the holder.
  std::map<std::string, Lane> lanes_;
};

}  // namespace norq::analytics::ulvos::sqldb
