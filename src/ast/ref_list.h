// RefList: a list of refs, the child lists of a Document's records, and
// RefRows, a document's scratch rows of 8 refs each. A list taken from
// Document::NewEmptyRefs writes its first 8 refs into one of the rows, so
// short lists cost no allocation; the ninth ref moves it into storage of its
// own and the row keeps the 8 refs it held. Every other list has storage of
// its own.
//
// A row is written by at most one list: a copy of a list always has storage
// of its own (copying a record copies its lists, so no two records ever
// write into one list), and moving a list hands its row on. Every row knows
// the list that writes into it, so before a document reuses its rows
// (Reset) or frees them (its destructor), each list still holding one, one
// that was moved out of the document's records, is moved into storage of
// its own with the refs it held. A list thus stays valid and keeps its refs
// when it outlives its document or the document is reset, though the refs
// themselves are void after that reset.
//
// Thread-safety: plain values; a list holding a row belongs to the task
// that uses the row's document.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

namespace norq::ast {

class RefList;

inline constexpr size_t kRefRowLength = 8;

// One scratch row and the list that writes into it, if any.
struct RefRow {
  std::array<int64_t, kRefRowLength> Refs{};
  RefList* Owner = nullptr;
};

class RefList {
 public:
  using value_type = int64_t;
  using size_type = size_t;
  using difference_type = std::ptrdiff_t;
  using reference = int64_t&;
  using const_reference = const int64_t&;
  using pointer = int64_t*;
  using const_pointer = const int64_t*;
  using iterator = int64_t*;
  using const_iterator = const int64_t*;

  RefList() noexcept = default;
  RefList(std::initializer_list<int64_t> refs);
  template <std::input_iterator It>
  RefList(It first, It last) {
    for (; first != last; ++first) push_back(*first);
  }
  RefList(const RefList& other);
  RefList(RefList&& other) noexcept { Take(other); }
  RefList& operator=(const RefList& other);
  RefList& operator=(RefList&& other) noexcept {
    if (this != &other) {
      Free();
      Take(other);
    }
    return *this;
  }
  ~RefList() { Free(); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return capacity_; }
  int64_t* data() { return data_; }
  const int64_t* data() const { return data_; }
  iterator begin() { return data_; }
  iterator end() { return data_ + size_; }
  const_iterator begin() const { return data_; }
  const_iterator end() const { return data_ + size_; }
  const_iterator cbegin() const { return data_; }
  const_iterator cend() const { return data_ + size_; }
  int64_t& operator[](size_t i) { return data_[i]; }
  const int64_t& operator[](size_t i) const { return data_[i]; }
  // Throws std::out_of_range for i past the end.
  const int64_t& at(size_t i) const;
  int64_t& front() { return data_[0]; }
  const int64_t& front() const { return data_[0]; }
  int64_t& back() { return data_[size_ - 1]; }
  const int64_t& back() const { return data_[size_ - 1]; }

  void push_back(int64_t ref) {
    if (size_ == capacity_) Grow();
    data_[size_++] = ref;
  }
  void pop_back() { size_--; }
  // Empties the list and keeps its storage (a row stays its row).
  void clear() { size_ = 0; }
  void reserve(size_t capacity);
  iterator insert(const_iterator pos, int64_t ref);
  template <std::contiguous_iterator It>
  iterator insert(const_iterator pos, It first, It last) {
    return insert(pos, std::span<const int64_t>(std::to_address(first), std::to_address(last)));
  }
  iterator insert(const_iterator pos, std::initializer_list<int64_t> refs) {
    return insert(pos, std::span<const int64_t>(refs.begin(), refs.end()));
  }
  // The refs may lie in this list itself.
  iterator insert(const_iterator pos, std::span<const int64_t> refs);
  iterator erase(const_iterator pos) { return erase(pos, pos + 1); }
  iterator erase(const_iterator first, const_iterator last);

  // Whether the list still writes into a document's row.
  bool InRow() const { return row_ != nullptr; }

  friend bool operator==(const RefList& left, const RefList& right);

 private:
  friend class RefRows;

  // An empty list writing into row, which no list writes into.
  explicit RefList(RefRow* row) noexcept
      : data_(row->Refs.data()), capacity_(kRefRowLength), row_(row) {
    row->Owner = this;
  }
  // Moves the refs into storage of its own with room for capacity refs,
  // letting the row go.
  void MoveToOwnStorage(size_t capacity);
  // Room for twice the refs, at least 8.
  void Grow();
  void Free() noexcept {
    if (row_ != nullptr) {
      row_->Owner = nullptr;
      row_ = nullptr;
    } else {
      delete[] data_;
    }
    data_ = nullptr;
    capacity_ = 0;
  }
  void Take(RefList& other) noexcept {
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

  int64_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  RefRow* row_ = nullptr;
};

// A document's scratch rows: 48 zeroed rows at creation, one zeroed row more
// each time Append is called. Rows are kept in blocks of 16 that never
// move, so a row keeps its place in memory as rows are appended.
class RefRows {
 public:
  RefRows();
  RefRows(const RefRows&) = delete;
  RefRows& operator=(const RefRows&) = delete;
  ~RefRows() { Release(); }

  size_t size() const { return size_; }
  // The 8 refs of a row, as they stand; throws std::out_of_range for a row
  // past the end.
  std::span<const int64_t, kRefRowLength> operator[](size_t row) const;

  void Append();
  // An empty list with room for 8 refs whose storage is the row (throws
  // std::out_of_range for a row past the end). A list that still writes into
  // the row is first moved into storage of its own.
  RefList Take(size_t row) {
    if (row >= size_) [[unlikely]]
      ThrowOutOfRange(row);
    RefRow& r = Row(row);
    if (r.Owner != nullptr) r.Owner->MoveToOwnStorage(kRefRowLength);
    return RefList(&r);
  }
  // Moves every list that still writes into a row into storage of its own,
  // so the rows can be handed out again.
  void Release();

 private:
  static constexpr size_t kBlockRows = 16;
  [[noreturn]] void ThrowOutOfRange(size_t row) const;
  RefRow& Row(size_t row) const { return blocks_[row / kBlockRows][row % kBlockRows]; }

  std::vector<std::unique_ptr<RefRow[]>> blocks_;
  size_t size_ = 0;
};

}  // namespace norq::ast
