// Map<K, V>: Go's map[K]V, telling a nil map from an empty one and
// iterating in key order (which is the order Go's JSON encoder sorts
// string keys into anyway).
//
// A default Map is nil; MakeEmpty or any insertion makes it non-nil.
// Its entries are held apart and allocated with the first one written, so
// a map without entries costs two words.
//
// Thread-safety: a plain value; not safe for concurrent mutation.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <map>
#include <memory>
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
  Map(std::initializer_list<std::pair<const K, V>> init)
      : items_(std::make_unique<Storage>(init)), nil_(false) {}
  Map(const Map& o)
      : items_(o.items_ ? std::make_unique<Storage>(*o.items_) : nullptr), nil_(o.nil_) {}
  Map(Map&& o) noexcept = default;
  Map& operator=(const Map& o) {
    if (this != &o) {
      items_ = o.items_ ? std::make_unique<Storage>(*o.items_) : nullptr;
      nil_ = o.nil_;
    }
    return *this;
  }
  Map& operator=(Map&& o) noexcept = default;

  static Map Empty() {
    Map m;
    m.nil_ = false;
    return m;
  }

  bool IsNil() const { return nil_; }
  void MakeEmpty() {
    items_.reset();
    nil_ = false;
  }
  void SetNil() {
    items_.reset();
    nil_ = true;
  }

  size_t size() const { return items_ ? items_->size() : 0; }
  bool empty() const { return !items_ || items_->empty(); }
  void clear() {
    if (items_) items_->clear();
  }

  V& operator[](const K& k) {
    nil_ = false;
    return Storing()[k];
  }
  template <class Q>
  iterator find(const Q& k) {
    return items_ ? items_->find(k) : Unallocated().end();
  }
  template <class Q>
  const_iterator find(const Q& k) const {
    return items_ ? std::as_const(*items_).find(k) : Unallocated().cend();
  }
  template <class Q>
  bool contains(const Q& k) const {
    return items_ && items_->find(k) != items_->end();
  }
  template <class Q>
  size_t erase(const Q& k) {
    if (!items_) return 0;
    auto it = items_->find(k);
    if (it == items_->end()) return 0;
    items_->erase(it);
    return 1;
  }
  iterator begin() { return items_ ? items_->begin() : Unallocated().begin(); }
  iterator end() { return items_ ? items_->end() : Unallocated().end(); }
  const_iterator begin() const {
    return items_ ? std::as_const(*items_).begin() : Unallocated().cbegin();
  }
  const_iterator end() const {
    return items_ ? std::as_const(*items_).end() : Unallocated().cend();
  }

  const Storage& Items() const { return items_ ? *items_ : Unallocated(); }
  Storage& Items() {
    nil_ = false;
    return Storing();
  }

  friend bool operator==(const Map& a, const Map& b) {
    return a.nil_ == b.nil_ && a.Items() == b.Items();
  }

 private:
  // The storage of every map without entries, which is never written:
  // reading one needs no allocation, and most maps of a parsed document
  // (extensions, keyword maps a schema does not use) stay that way.
  static Storage& Unallocated() {
    static Storage none;
    return none;
  }
  Storage& Storing() {
    if (!items_) items_ = std::make_unique<Storage>();
    return *items_;
  }

  std::unique_ptr<Storage> items_;
  bool nil_ = true;
};

}  // namespace norq::reflect
