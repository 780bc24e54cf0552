// Slice<T>: Go's []T, a list that tells nil from empty.
//
// A default Slice is nil; MakeEmpty (or any insertion) makes it a non-nil
// list. Unlike Go, a copy is a deep copy: sharing a backing array between
// two slices is never what the records here rely on. []byte is Bytes, not
// Slice<uint8_t>; a Slice<bool> is not offered (std::vector<bool> has no
// element addresses).
//
// Thread-safety: a plain value; not safe for concurrent mutation.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <utility>
#include <vector>

namespace norq::reflect {

template <class T>
class Slice {
  static_assert(!std::is_same_v<T, bool>, "Slice<bool> is not supported");

 public:
  using norq_base = Slice<T>;
  using value_type = T;
  using iterator = typename std::vector<T>::iterator;
  using const_iterator = typename std::vector<T>::const_iterator;

  Slice() = default;
  Slice(std::initializer_list<T> init) : items_(init), nil_(false) {}
  explicit Slice(std::vector<T> items) : items_(std::move(items)), nil_(false) {}

  static Slice Empty() {
    Slice s;
    s.nil_ = false;
    return s;
  }

  bool IsNil() const { return nil_; }
  // Makes this an empty, non-nil slice.
  void MakeEmpty() {
    items_.clear();
    nil_ = false;
  }
  // Makes this nil again.
  void SetNil() {
    items_.clear();
    nil_ = true;
  }

  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void reserve(size_t n) { items_.reserve(n); }
  void resize(size_t n) {
    items_.resize(n);
    nil_ = false;
  }
  void clear() { items_.clear(); }

  void push_back(const T& v) {
    items_.push_back(v);
    nil_ = false;
  }
  void push_back(T&& v) {
    items_.push_back(std::move(v));
    nil_ = false;
  }
  template <class... A>
  T& emplace_back(A&&... args) {
    nil_ = false;
    return items_.emplace_back(std::forward<A>(args)...);
  }

  T& operator[](size_t i) { return items_[i]; }
  const T& operator[](size_t i) const { return items_[i]; }
  T* data() { return items_.data(); }
  const T* data() const { return items_.data(); }
  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

  const std::vector<T>& Items() const { return items_; }
  std::vector<T>& Items() {
    nil_ = false;
    return items_;
  }

  friend bool operator==(const Slice& a, const Slice& b) {
    return a.nil_ == b.nil_ && a.items_ == b.items_;
  }

 private:
  std::vector<T> items_;
  bool nil_ = true;
};

}  // namespace norq::reflect
