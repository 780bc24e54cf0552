/*
 * Every typed getter goes through one template, which looks the key up in the LRU and then checks
 * which alternative the variant holds, so an entry of another kind reads as a miss. Neither add
 * nor the getters consult isEnabled; skipping a disabled cache is left to the caller.
 */
#include "gateway/regexp/cache.h"

#include <utility>

namespace norq::gateway::regexp {

cache::cache(std::chrono::nanoseconds expiry, size_t max_entries, bool enabled, std::string name,
             std::function<void()> on_size_evict)
    : lru(max_entries, std::chrono::duration_cast<LRU<cacheValue>::Clock::duration>(expiry)),
      isEnabled(enabled),
      onSizeEvict(std::move(on_size_evict)),
      name_(std::move(name)) {}

void cache::add(std::string_view key, cacheValue value) {
  // Add answers true only when another entry was pushed out, so replacing a key reports nothing.
  // The callback runs after Add has returned.
  if (lru.Add(key, std::move(value)) && onSizeEvict) onSizeEvict();
}

template <class T>
std::optional<T> cache::get(std::string_view key) {
  std::optional<cacheValue> v = lru.Get(key);
  if (!v) return std::nullopt;
  // Moving out of v is fine because v is a local and is dropped on return.
  if (T* hit = std::get_if<T>(&*v)) return std::move(*hit);
  return std::nullopt;
}

std::optional<std::shared_ptr<const Expression>> cache::getRegexp(std::string_view key) {
  return get<std::shared_ptr<const Expression>>(key);
}

std::optional<std::string> cache::getString(std::string_view key) { return get<std::string>(key); }

std::optional<std::shared_ptr<const StrSlice>> cache::getStrSlice(std::string_view key) {
  return get<std::shared_ptr<const StrSlice>>(key);
}

std::optional<std::shared_ptr<const StrSliceOfSlices>> cache::getStrSliceOfSlices(
    std::string_view key) {
  return get<std::shared_ptr<const StrSliceOfSlices>>(key);
}

std::optional<bool> cache::getBool(std::string_view key) { return get<bool>(key); }

std::shared_ptr<cache> newCacheWithSize(std::chrono::nanoseconds expiry, int max_entries,
                                        bool enabled, std::string name,
                                        std::shared_ptr<evictionReporter> reporter) {
  std::function<void()> on_size_evict;
  if (reporter) {
    // The lambda copies name, which is moved into the cache below, and shares ownership of the
    // reporter, keeping it alive as long as the cache.
    on_size_evict = [reporter, name] { reporter->Record(name); };
  }
  // Without the clamp a negative maximum would wrap to a huge size_t and leave the cache
  // practically unbounded.
  return std::make_shared<cache>(expiry, max_entries < 0 ? 0 : static_cast<size_t>(max_entries),
                                 enabled, std::move(name), std::move(on_size_evict));
}

}  // namespace norq::gateway::regexp
