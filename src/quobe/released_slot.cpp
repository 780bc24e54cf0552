/*
 * Lends the running task's slot for the guard's life. Both the connection's count and the server's
 * limit must have room, and a refusal by the second undoes the first.
 */
#include "quobe/released_slot.h"

#include "quobe/concurrency_limit.h"
#include "quobe/task_fiber.h"

namespace norq::quobe {

ReleasedSlot::ReleasedSlot() {
  TaskFiber* f = TaskFiber::Current();
  if (f == nullptr || f->held_slot == nullptr) return;
  HeldSlot* held = f->held_slot;
  // fetch_add returns the count before this guard, so a value already at the bound means full.
  if (held->connection_lent->fetch_add(1, std::memory_order_relaxed) >= kLentSlotsPerConnection) {
    held->connection_lent->fetch_sub(1, std::memory_order_relaxed);
    refused_ = true;
    return;
  }
  if (!held->limit->TryLend()) {
    held->connection_lent->fetch_sub(1, std::memory_order_relaxed);
    return;
  }
  held_ = held;
  f->held_slot = nullptr;
}

ReleasedSlot::~ReleasedSlot() {
  if (held_ == nullptr) return;
  held_->limit->Reclaim();
  held_->connection_lent->fetch_sub(1, std::memory_order_relaxed);
  // The task may have moved to another thread; its fiber is the same.
  TaskFiber::Current()->held_slot = held_;
}

}  // namespace norq::quobe
