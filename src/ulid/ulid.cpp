#include "ulid/ulid.h"

#include "base/time.h"

namespace norq::ulid {

namespace {

constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

std::array<uint8_t, 10> Entropy(uint16_t high, uint64_t low) {
  std::array<uint8_t, 10> e{};
  e[0] = static_cast<uint8_t>(high >> 8);
  e[1] = static_cast<uint8_t>(high);
  for (int i = 0; i < 8; ++i) e[2 + i] = static_cast<uint8_t>(low >> (56 - 8 * i));
  return e;
}

}  // namespace

ULID::ULID(uint64_t ms, const std::array<uint8_t, 10>& entropy) {
  for (int i = 0; i < 6; ++i) bytes_[i] = static_cast<uint8_t>(ms >> (40 - 8 * i));
  for (int i = 0; i < 10; ++i) bytes_[6 + i] = entropy[i];
}

uint64_t ULID::Time() const {
  uint64_t ms = 0;
  for (int i = 0; i < 6; ++i) ms = (ms << 8) | bytes_[i];
  return ms;
}

std::string ULID::String() const {
  // 128 bits in 26 groups of five, the first group holding only 3 bits.
  std::string out(kEncodedSize, '0');
  uint64_t hi = 0, lo = 0;
  for (int i = 0; i < 8; ++i) hi = (hi << 8) | bytes_[i];
  for (int i = 8; i < 16; ++i) lo = (lo << 8) | bytes_[i];
  for (size_t i = kEncodedSize; i-- > 0;) {
    out[i] = kAlphabet[lo & 31];
    lo = (lo >> 5) | (hi << 59);
    hi >>= 5;
  }
  return out;
}

MonotonicGenerator::MonotonicGenerator(uint64_t seed) : random_(seed) {}

ULID MonotonicGenerator::Next(uint64_t ms) {
  std::lock_guard lock(mu_);
  ms &= kMaxTime;
  if (started_ && ms <= last_ms_) {
    if (++low_ == 0 && ++high_ == 0) {
      // All 80 bits were used up in one millisecond: move on to the next
      // one with fresh randomness rather than wrap around to smaller ULIDs.
      ms = last_ms_ + 1;
    } else {
      return ULID(last_ms_, Entropy(high_, low_));
    }
  }
  started_ = true;
  last_ms_ = ms;
  low_ = random_();
  high_ = static_cast<uint16_t>(random_());
  return ULID(ms, Entropy(high_, low_));
}

ULID Make() {
  static auto* generator =
      new MonotonicGenerator(static_cast<uint64_t>(base::Time::Now().UnixNano()));
  return generator->Next(static_cast<uint64_t>(base::Time::Now().UnixMilli()));
}

}  // namespace norq::ulid
