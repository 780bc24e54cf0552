/*
 * Counts a loan of the running request's slot against the connection, then the tenant, then the
 * server. A step that fails undoes the counts taken before it, so a guard that lent nothing leaves
 * no trace in them.
 */
#include "quobe/server/released_slot.h"

#include <algorithm>

#include "quobe/server/concurrency_limit.h"
#include "runtime/task_fiber.h"

namespace norq::quobe::server {

ReleasedSlot::ReleasedSlot() {
  runtime::TaskFiber* f = runtime::TaskFiber::Current();
  if (f == nullptr || f->user_slot == nullptr) return;
  // Only the server's request tasks set the user slot, always to their HeldSlot.
  HeldSlot* held = static_cast<HeldSlot*>(f->user_slot);
  // Adding first and testing the old value keeps racing handlers within the bound: an old count of
  // 15 passes, 16 is undone.
  if (held->connection_lent->fetch_add(1, std::memory_order_relaxed) >= kLentSlotsPerConnection) {
    held->connection_lent->fetch_sub(1, std::memory_order_relaxed);
    refused_ = true;
    return;
  }
  std::atomic<std::size_t>* tenant = held->tenant ? held->tenant->TenantLent() : nullptr;
  // With 100 slots a tenant may lend 25; with 40 the share of 10 is raised to 16.
  const std::size_t tenant_max =
      std::max(kLentSlotsPerConnection, held->limit->Slots() / kLentSlotsTenantShare);
  if (tenant && tenant->fetch_add(1, std::memory_order_relaxed) >= tenant_max) {
    tenant->fetch_sub(1, std::memory_order_relaxed);
    held->connection_lent->fetch_sub(1, std::memory_order_relaxed);
    refused_ = true;
    return;
  }
  if (!held->limit->TryLend()) {
    if (tenant) tenant->fetch_sub(1, std::memory_order_relaxed);
    held->connection_lent->fetch_sub(1, std::memory_order_relaxed);
    return;
  }
  held_ = held;
  tenant_lent_ = tenant;
  // A guard made inside this one finds null and returns early.
  f->user_slot = nullptr;
}

ReleasedSlot::~ReleasedSlot() {
  if (held_ == nullptr) return;
  // This may block, and the loan stays counted until a slot is held again.
  held_->limit->Reclaim();
  held_->connection_lent->fetch_sub(1, std::memory_order_relaxed);
  if (tenant_lent_) tenant_lent_->fetch_sub(1, std::memory_order_relaxed);
  // The task may have moved to another thread; its fiber is the same.
  runtime::TaskFiber::Current()->user_slot = held_;
}

}  // namespace norq::quobe::server
