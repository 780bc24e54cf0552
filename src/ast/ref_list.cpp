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
  reserve(refs.size());
  std::copy(refs.begin(), refs.end(), data_);
  size_ = refs.size();
}

RefList::RefList(RefRow* row) noexcept
    : data_(row->Refs.data()), capacity_(kRefRowLength), row_(row) {
  row->Owner = this;
}

RefList::RefList(const RefList& other) {
  reserve(other.size_);
  std::copy(other.begin(), other.end(), data_);
  size_ = other.size_;
}

RefList::RefList(RefList&& other) noexcept { Take(other); }

RefList& RefList::operator=(const RefList& other) {
  if (this == &other) return *this;
  size_ = 0;
  reserve(other.size_);
  std::copy(other.begin(), other.end(), data_);
  size_ = other.size_;
  return *this;
}

RefList& RefList::operator=(RefList&& other) noexcept {
  if (this == &other) return *this;
  Free();
  Take(other);
  return *this;
}

RefList::~RefList() { Free(); }

const int64_t& RefList::at(size_t i) const {
  if (i >= size_) {
    throw std::out_of_range("ref list index " + std::to_string(i) + " out of range (size " +
                            std::to_string(size_) + ")");
  }
  return data_[i];
}

void RefList::push_back(int64_t ref) {
  if (size_ == capacity_) MoveToOwnStorage(std::max<size_t>(2 * capacity_, kRefRowLength));
  data_[size_++] = ref;
}

void RefList::reserve(size_t capacity) {
  if (capacity > capacity_) MoveToOwnStorage(capacity);
}

RefList::iterator RefList::insert(const_iterator pos, int64_t ref) {
  size_t at = static_cast<size_t>(pos - data_);
  push_back(ref);
  std::rotate(data_ + at, data_ + size_ - 1, data_ + size_);
  return data_ + at;
}

RefList::iterator RefList::insert(const_iterator pos, std::span<const int64_t> refs) {
  size_t at = static_cast<size_t>(pos - data_);
  std::less<const int64_t*> before;
  if (!refs.empty() && !before(refs.data(), data_) && before(refs.data(), data_ + capacity_)) {
    RefList copy(refs.begin(), refs.end());
    return insert(pos, std::span<const int64_t>(copy.begin(), copy.end()));
  }
  size_t n = refs.size();
  if (size_ + n > capacity_) MoveToOwnStorage(std::max(size_ + n, 2 * capacity_));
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
  int64_t* storage = new int64_t[capacity];
  std::copy(begin(), end(), storage);
  Free();
  data_ = storage;
  capacity_ = capacity;
}

void RefList::Free() noexcept {
  if (row_ != nullptr) {
    row_->Owner = nullptr;
    row_ = nullptr;
  } else {
    delete[] data_;
  }
  data_ = nullptr;
  capacity_ = 0;
}

void RefList::Take(RefList& other) noexcept {
  data_ = other.data_;
  size_ = other.size_;
  capacity_ = other.capacity_;
  row_ = other.row_;
  if (row_ != nullptr) row_->Owner = this;
  other.data_ = nullptr;
  other.size_ = 0;
  other.capacity_ = 0;
  other.row_ = nullptr;
}

RefRows::RefRows() : rows_(kInitialRows) {}

RefList RefRows::Take(size_t row) {
  RefRow& r = rows_.at(row);
  if (r.Owner != nullptr) r.Owner->MoveToOwnStorage(kRefRowLength);
  return RefList(&r);
}

void RefRows::Release() {
  for (RefRow& row : rows_) {
    if (row.Owner != nullptr) row.Owner->MoveToOwnStorage(kRefRowLength);
  }
}

}  // namespace norq::ast
