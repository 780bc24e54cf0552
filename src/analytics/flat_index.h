// FlatIndex: an open-addressing hash index from (container, key) to a
// value pointer, for the hot lookups of one aggregation call.
//
// The ordered maps of an aggregate keep their order for the JSON and
// document forms, but a batch looks each key up many times; this index
// answers those lookups from one contiguous table (hash, container, key
// and value side by side, linear probing), which costs a fraction of the
// ordered map's string comparisons and of a node-based hash table's
// pointer chasing. Each entry keeps its own copy of the key beside the
// hash, so a probe reads one place in memory.
//
// Thread-safety: not safe for concurrent use; one call owns its index.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace norq::analytics {

template <class V>
class FlatIndex {
 public:
  explicit FlatIndex(size_t expected = 16) { Rehash(Capacity(expected)); }

  // The value of (container, key), or null.
  V* Find(const void* container, std::string_view key) const {
    const uint64_t h = Hash(container, key);
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      const Entry& e = slots_[i];
      if (e.value == nullptr) return nullptr;
      if (e.hash == h && e.container == container && e.key == key) return e.value;
    }
  }

  // Adds (container, key) -> value; the pair must not be present yet.
  void Insert(const void* container, std::string_view key, V* value) {
    if ((size_ + 1) * 2 > slots_.size()) Rehash(slots_.size() * 2);
    Place({Hash(container, key), container, std::string(key), value});
    ++size_;
  }

 private:
  struct Entry {
    uint64_t hash = 0;
    const void* container = nullptr;
    std::string key;
    V* value = nullptr;
  };

  static size_t Capacity(size_t expected) {
    size_t c = 16;
    while (c < expected * 2) c *= 2;
    return c;
  }
  static uint64_t Hash(const void* container, std::string_view key) {
    uint64_t h = std::hash<std::string_view>()(key);
    return h ^ (uint64_t(reinterpret_cast<uintptr_t>(container)) * 0x9E3779B97F4A7C15ULL);
  }
  void Place(Entry e) {
    size_t i = e.hash & mask_;
    while (slots_[i].value != nullptr) i = (i + 1) & mask_;
    slots_[i] = std::move(e);
  }
  void Rehash(size_t capacity) {
    std::vector<Entry> old = std::move(slots_);
    slots_.assign(capacity, Entry{});
    mask_ = capacity - 1;
    for (Entry& e : old) {
      if (e.value != nullptr) Place(std::move(e));
    }
  }

  std::vector<Entry> slots_;
  size_t mask_ = 0;
  size_t size_ = 0;
};

}  // namespace norq::analytics
