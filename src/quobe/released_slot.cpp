#include "quobe/released_slot.h"

#include "quobe/concurrency_limit.h"
#include "quobe/task_fiber.h"

namespace norq::quobe {

ReleasedSlot::ReleasedSlot() : limit_(nullptr) {
  TaskFiber* f = TaskFiber::Current();
  if (f == nullptr || f->held_slot == nullptr) return;
  limit_ = f->held_slot;
  f->held_slot = nullptr;
  limit_->Lend();
}

ReleasedSlot::~ReleasedSlot() {
  if (limit_ == nullptr) return;
  limit_->Reclaim();
  // The task may have moved to another thread; its fiber is the same.
  TaskFiber::Current()->held_slot = limit_;
}

}  // namespace norq::quobe
