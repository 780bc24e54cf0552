/*
 * Decides whether a text is exactly one JSON value, answering yes or no without an error position.
 * Checker moves one pointer through the bytes and does not recurse: open containers are a depth
 * and one bit each. Run reads a value, closes the containers that end after it, and then stands
 * where the next value must start. A helper that fails may leave the pointer anywhere, so Run
 * gives up at once.
 */
#include "encoding/json/quick_valid.h"

#include <cstdint>
#include <cstring>

#include "encoding/json/byte_scan.h"
#include "encoding/json/scanner.h"

namespace norq::encoding::json {

namespace {

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

class Checker {
 public:
  Checker(const unsigned char* p, const unsigned char* end) : p_(p), end_(end) {}

  bool Run();

 private:
  void SkipSpace() {
    while (p_ < end_ && IsSpace(*p_)) ++p_;
  }
  // p_ at the opening quote; leaves p_ after the closing one.
  bool String();
  bool Number();
  bool Word(const char* w, size_t n) {
    // The length test comes first so that memcmp stays inside the text.
    if (size_t(end_ - p_) < n || std::memcmp(p_, w, n) != 0) return false;
    p_ += n;
    return true;
  }
  bool Push(bool object) {
    // The limit also keeps the index inside kinds_.
    if (depth_ == kMaxNestingDepth) return false;
    uint64_t bit = uint64_t(1) << (depth_ % 64);
    if (object) {
      kinds_[depth_ / 64] |= bit;
    } else {
      // Clearing matters because a closed object leaves its bit set: in [{},[1]] the inner array
      // reuses the bit of the object before it.
      kinds_[depth_ / 64] &= ~bit;
    }
    ++depth_;
    return true;
  }
  // Needs depth_ above zero; Run tests for that first.
  bool InObject() const { return (kinds_[(depth_ - 1) / 64] >> ((depth_ - 1) % 64)) & 1; }

  const unsigned char* p_;
  const unsigned char* end_;
  size_t depth_ = 0;
  // One bit per open container: 1 for an object, 0 for an array.
  uint64_t kinds_[(kMaxNestingDepth + 63) / 64] = {};
};

bool Checker::String() {
  ++p_;
  while (true) {
    p_ += PlainRun<false>(reinterpret_cast<const char*>(p_), reinterpret_cast<const char*>(end_));
    if (p_ == end_) return false;
    unsigned char c = *p_++;
    if (c == '"') return true;
    if (c < 0x20) return false;
    // Any other byte is content, even if the run stopped at it.
    if (c != '\\') continue;
    if (p_ == end_) return false;
    switch (*p_++) {
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
      case '\\':
      case '/':
      case '"':
        break;
      case 'u':
        if (end_ - p_ < 4) return false;
        for (int i = 0; i < 4; ++i) {
          if (!IsHex(*p_++)) return false;
        }
        break;
      default:
        return false;
    }
  }
}

bool Checker::Number() {
  if (*p_ == '-') ++p_;
  if (p_ == end_) return false;
  if (*p_ == '0') {
    // Nothing more is taken after a leading zero, so 01 stops here and Run refuses the 1.
    ++p_;
  } else if (IsDigit(*p_)) {
    while (p_ < end_ && IsDigit(*p_)) ++p_;
  } else {
    return false;
  }
  if (p_ < end_ && *p_ == '.') {
    ++p_;
    if (p_ == end_ || !IsDigit(*p_)) return false;
    while (p_ < end_ && IsDigit(*p_)) ++p_;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_ || !IsDigit(*p_)) return false;
    while (p_ < end_ && IsDigit(*p_)) ++p_;
  }
  return true;
}

bool Checker::Run() {
  // Each turn reads one value; containers stay open on kinds_ and are
  // closed after the values that end them.
  while (true) {
    SkipSpace();
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        if (!Push(true)) return false;
        ++p_;
        SkipSpace();
        if (p_ < end_ && *p_ == '}') {
          ++p_;
          --depth_;
          break;
        }
        if (p_ == end_ || *p_ != '"' || !String()) return false;
        SkipSpace();
        if (p_ == end_ || *p_ != ':') return false;
        ++p_;
        // Key and colon are read, so the next turn of the outer loop reads the member's value.
        continue;
      case '[':
        if (!Push(false)) return false;
        ++p_;
        SkipSpace();
        // Only an opening bracket looks for an immediate close. In [1,] the ']' after the comma is
        // read as a value and refused by Number.
        if (p_ < end_ && *p_ == ']') {
          ++p_;
          --depth_;
          break;
        }
        continue;
      case '"':
        if (!String()) return false;
        break;
      case 't':
        if (!Word("true", 4)) return false;
        break;
      case 'f':
        if (!Word("false", 5)) return false;
        break;
      case 'n':
        if (!Word("null", 4)) return false;
        break;
      default:
        if (!Number()) return false;
    }
    // After a value: close what ends here, then find where the next
    // value starts.
    while (true) {
      SkipSpace();
      // With nothing open the value is complete, and only white space may have followed it.
      if (depth_ == 0) return p_ == end_;
      if (p_ == end_) return false;
      unsigned char c = *p_++;
      if (InObject()) {
        if (c == '}') {
          --depth_;
          // A closed container is itself a finished value, so the loop goes round again: the 1 in
          // [[1]] is followed by two closes.
          continue;
        }
        if (c != ',') return false;
        SkipSpace();
        if (p_ == end_ || *p_ != '"' || !String()) return false;
        SkipSpace();
        if (p_ == end_ || *p_ != ':') return false;
        ++p_;
        break;
      }
      if (c == ']') {
        --depth_;
        continue;
      }
      if (c != ',') return false;
      break;
    }
  }
}

}  // namespace

// Empty or all-space text gives false, since Run finds no value to read.
bool QuickValid(std::string_view data) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  Checker c(p, p + data.size());
  return c.Run();
}

}  // namespace norq::encoding::json
