// Map<K, V>: Go's map[K]V, telling a nil map from an empty one and
// iterating in key order (which is the order Go's JSON encoder sorts
// string keys into anyway).
//
// A default Map is nil; MakeEmpty or any insertion makes it non-nil.
//
// Thread-safety: a plain value; not safe for concurrent mutation.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <map>
#include <utility>

namespace norq::reflect {

template <class K, class V>
class Map {
 public:
  using norq_base = Map<K, V>;
  using key_type = K;
  using mapped_type = V;
  using Storage = std::map<K, V, std::less<>>;
  using iterator = typename Storage::iterator;
  using const_iterator = typename Storage::const_iterator;

  Map() = default;
  Map(std::initializer_list<std::pair<const K, V>> init) : items_(init), nil_(false) {}

  static Map Empty() {
    Map m;
    m.nil_ = false;
    return m;
  }

  bool IsNil() const { return nil_; }
  void MakeEmpty() {
    items_.clear();
    nil_ = false;
  }
  void SetNil() {
    items_.clear();
    nil_ = true;
  }

  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void clear() { items_.clear(); }

  V& operator[](const K& k) {
    nil_ = false;
    return items_[k];
  }
  template <class Q>
  iterator find(const Q& k) {
    return items_.find(k);
  }
  template <class Q>
  const_iterator find(const Q& k) const {
    return items_.find(k);
  }
  template <class Q>
  bool contains(const Q& k) const {
    return items_.find(k) != items_.end();
  }
  template <class Q>
  size_t erase(const Q& k) {
    auto it = items_.find(k);
    if (it == items_.end()) return 0;
    items_.erase(it);
    return 1;
  }
  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

  const Storage& Items() const { return items_; }
  Storage& Items() {
    nil_ = false;
    return items_;
  }

  friend bool operator==(const Map& a, const Map& b) {
    return a.nil_ == b.nil_ && a.items_ == b.items_;
  }

 private:
  Storage items_;
  bool nil_ = true;
};

}  // namespace norq::reflect
