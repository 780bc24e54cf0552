// Bytes: Go's []byte, binary data that tells nil from empty.
//
// Held as a std::string for cheap interchange with the text APIs around it.
//
// Thread-safety: a plain value; not safe for concurrent mutation.
#pragma once

#include <string>
#include <string_view>

namespace norq::reflect {

class Bytes {
 public:
  using norq_base = Bytes;

  Bytes() = default;
  explicit Bytes(std::string data) : data_(std::move(data)), nil_(false) {}
  explicit Bytes(std::string_view data) : data_(data), nil_(false) {}
  explicit Bytes(const char* data) : data_(data), nil_(false) {}

  bool IsNil() const { return nil_; }
  void SetNil() {
    data_.clear();
    nil_ = true;
  }
  void Assign(std::string_view data) {
    data_.assign(data);
    nil_ = false;
  }
  size_t size() const { return data_.size(); }
  bool empty() const { return data_.empty(); }
  const std::string& str() const { return data_; }
  std::string_view view() const { return data_; }
  // Mutable access; makes the value non-nil.
  std::string& Mutable() {
    nil_ = false;
    return data_;
  }

  friend bool operator==(const Bytes& a, const Bytes& b) {
    return a.nil_ == b.nil_ && a.data_ == b.data_;
  }

 private:
  std::string data_;
  bool nil_ = true;
};

}  // namespace norq::reflect
