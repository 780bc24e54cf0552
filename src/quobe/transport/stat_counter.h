// StatCounter: a statistics counter that many threads add to at once. It
// keeps one slot per shard, each on a cache line of its own, and threads
// add to the slot of their shard, so that handlers on every CPU counting
// each call do not fight over one cache line; reading sums the slots.
//
// Thread-safety: safe for concurrent use. load() is a sum of slots read one
// after another, not one atomic reading, as statistics allow.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace norq::quobe::transport {

inline constexpr std::size_t kStatShards = 16;

// The shard of the calling thread, fixed at its first use.
std::size_t StatShard();

class StatCounter {
 public:
  uint64_t fetch_add(uint64_t n, std::memory_order order = std::memory_order_seq_cst) {
    return slots_[StatShard()].value.fetch_add(n, order);
  }
  uint64_t load() const {
    uint64_t sum = 0;
    for (const Slot& s : slots_) sum += s.value.load(std::memory_order_relaxed);
    return sum;
  }
  void store(uint64_t v) {
    for (Slot& s : slots_) s.value.store(0, std::memory_order_relaxed);
    slots_[0].value.store(v, std::memory_order_relaxed);
  }

 private:
  struct alignas(64) Slot {
    std::atomic<uint64_t> value{0};
  };
  std::array<Slot, kStatShards> slots_;
};

}  // namespace norq::quobe::transport
