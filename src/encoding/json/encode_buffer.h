// EncodeBuffer: appends to a std::string through a raw pointer, so the
// encoder's many small writes (keys, commas, digits, string bytes) are
// plain stores instead of std::string calls that each check and set the
// length.
//
// The string is grown ahead of the writes in chunks and cut back to what
// was written by Release; while the buffer is in use the string's size is
// not its content. Code that must append through std::string itself calls
// String(), appends, then Resume().
//
// Thread-safety: one buffer, one thread; the string must outlive it and
// not be touched by others while it is in use.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace norq::encoding::json {

class EncodeBuffer {
 public:
  explicit EncodeBuffer(std::string& s) : s_(s) { Resume(); }
  EncodeBuffer(const EncodeBuffer&) = delete;
  EncodeBuffer& operator=(const EncodeBuffer&) = delete;

  // Room for n more bytes at Cursor().
  char* Reserve(size_t n) {
    if (size_t(end_ - p_) < n) Grow(n);
    return p_;
  }
  char* Cursor() const { return p_; }
  // Marks the bytes up to p (inside the last reservation) as written.
  void Advance(char* p) { p_ = p; }

  void Put(char c) {
    Reserve(1);
    *p_++ = c;
  }
  void Put(std::string_view s) {
    Reserve(s.size());
    std::memcpy(p_, s.data(), s.size());
    p_ += s.size();
  }
  // Copies n bytes from src, which must be readable for at least pad
  // bytes; short runs become fixed-size moves.
  template <size_t pad>
  void PutPadded(const char* src, size_t n) {
    if (n > pad) {
      Put(std::string_view(src, n));
      return;
    }
    Reserve(pad);
    std::memcpy(p_, src, pad);
    p_ += n;
  }

  // The string holding exactly what was written, for appending to it
  // directly; call Resume() before writing through the buffer again.
  std::string& String() {
    Release();
    return s_;
  }
  void Resume() {
    p_ = s_.data() + s_.size();
    end_ = p_;
  }
  // Cuts the string back to what was written.
  void Release() {
    s_.resize(size_t(p_ - s_.data()));
    end_ = p_;
  }

 private:
  static constexpr size_t kFirstChunk = 64;
  static constexpr size_t kChunk = 4096;

  // The room grows with what was written, up to kChunk at a time: growing
  // zero-fills the new room, and many buffers (one per value a writer
  // puts into its own text) write only a few bytes.
  void Grow(size_t n) {
    size_t used = size_t(p_ - s_.data());
    size_t step = used < kFirstChunk ? kFirstChunk : used < kChunk ? used : kChunk;
    s_.resize(used + (n > step ? n : step));
    p_ = s_.data() + used;
    end_ = s_.data() + s_.size();
  }

  std::string& s_;
  char* p_ = nullptr;
  char* end_ = nullptr;
};

}  // namespace norq::encoding::json
