/*
 * Implements the parts of RefList that allocate or shift refs, and the row storage behind lists
 * that start in a document's row. Growth, reserving and eviction from a row all go through
 * MoveToOwnStorage, which copies the refs, lets the old storage go and leaves size_ alone. RefRows
 * relies on this: Take and Release call it on a row's Owner, and the row is free afterwards.
 */
#include "ast/ref_list.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>

namespace norq::ast {

namespace {

constexpr size_t kInitialRows = 48;

}  // namespace

RefList::RefList(std::initializer_list<int64_t> refs) {
  // Storage must exist before the copy. For an empty list nothing is allocated and data_ stays
  // null.
  reserve(refs.size());
  std::copy(refs.begin(), refs.end(), data_);
  size_ = refs.size();
}

RefList::RefList(const RefList& other) {
  reserve(other.size_);
  std::copy(other.begin(), other.end(), data_);
  size_ = other.size_;
}

RefList& RefList::operator=(const RefList& other) {
  if (this == &other) return *this;
  // Emptied first so that a reallocation doesn't copy refs about to be overwritten. Storage that
  // is large enough is reused, so a list in a row stays there for up to 8 refs.
  size_ = 0;
  reserve(other.size_);
  std::copy(other.begin(), other.end(), data_);
  size_ = other.size_;
  return *this;
}

const int64_t& RefList::at(size_t i) const {
  if (i >= size_) {
    throw std::out_of_range("ref list index " + std::to_string(i) + " out of range (size " +
                            std::to_string(size_) + ")");
  }
  return data_[i];
}

// Capacity goes from 0 to 8, then 16, 32 and so on.
void RefList::Grow() { MoveToOwnStorage(std::max<size_t>(2 * capacity_, kRefRowLength)); }

void RefList::reserve(size_t capacity) {
  if (capacity > capacity_) MoveToOwnStorage(capacity);
}

RefList::iterator RefList::insert(const_iterator pos, int64_t ref) {
  // Taken as an index because push_back may move the storage and invalidate pos.
  size_t at = static_cast<size_t>(pos - data_);
  push_back(ref);
  // Brings the appended ref to its place: 0 inserted at the front of {1, 2, 3} goes from {1, 2, 3,
  // 0} to {0, 1, 2, 3}.
  std::rotate(data_ + at, data_ + size_ - 1, data_ + size_);
  return data_ + at;
}

RefList::iterator RefList::insert(const_iterator pos, std::span<const int64_t> refs) {
  size_t at = static_cast<size_t>(pos - data_);
  std::less<const int64_t*> before;
  // Refs from this list's own storage would be shifted or freed while being read, so they are
  // copied first. std::less orders pointers even into unrelated arrays, where plain < needn't.
  if (!refs.empty() && !before(refs.data(), data_) && before(refs.data(), data_ + capacity_)) {
    RefList copy(refs.begin(), refs.end());
    return insert(pos, std::span<const int64_t>(copy.begin(), copy.end()));
  }
  size_t n = refs.size();
  if (size_ + n > capacity_) MoveToOwnStorage(std::max(size_ + n, 2 * capacity_));
  // Copies from the back because source and target overlap when the tail is longer than n.
  std::copy_backward(data_ + at, data_ + size_, data_ + size_ + n);
  std::copy(refs.begin(), refs.end(), data_ + at);
  size_ += n;
  return data_ + at;
}

RefList::iterator RefList::erase(const_iterator first, const_iterator last) {
  int64_t* from = data_ + (first - data_);
  int64_t* to = data_ + (last - data_);
  std::copy(to, end(), from);
  size_ -= static_cast<size_t>(to - from);
  return from;
}

bool operator==(const RefList& left, const RefList& right) {
  return std::equal(left.begin(), left.end(), right.begin(), right.end());
}

void RefList::MoveToOwnStorage(size_t capacity) {
  // Allocated before anything changes, so a failed allocation leaves the list intact.
  int64_t* storage = new int64_t[capacity];
  std::copy(begin(), end(), storage);
  Free();
  data_ = storage;
  capacity_ = capacity;
}

RefRows::RefRows() {
  for (size_t r = 0; r < kInitialRows; r++) Append();
}

std::span<const int64_t, kRefRowLength> RefRows::operator[](size_t row) const {
  if (row >= size_) ThrowOutOfRange(row);
  return Row(row).Refs;
}

void RefRows::ThrowOutOfRange(size_t row) const {
  throw std::out_of_range("ref row " + std::to_string(row) + " out of range (" +
                          std::to_string(size_) + " rows)");
}

void RefRows::Append() {
  // Starts a block at rows 0, 16, 32 and so on; make_unique zeroes it.
  if (size_ % kBlockRows == 0) blocks_.push_back(std::make_unique<RefRow[]>(kBlockRows));
  size_++;
}

void RefRows::Release() {
  for (size_t r = 0; r < size_; r++) {
    RefRow& row = Row(r);
    // A list in a row holds at most 8 refs, so this capacity suffices. The move also clears Owner.
    if (row.Owner != nullptr) row.Owner->MoveToOwnStorage(kRefRowLength);
  }
}

}  // namespace norq::ast
