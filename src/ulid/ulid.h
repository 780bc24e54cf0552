// ULIDs: 128-bit identifiers that sort by the time they were made, a 48-bit
// Unix time in milliseconds followed by 80 random bits, written as the 26
// characters of Crockford's base 32 that the ULID format defines (first the
// time, then the randomness, most significant bits first).
//
// Make draws from one process-wide generator, seeded with the time of its
// first use. A generator never goes back: within one millisecond, and while
// the clock stands behind the last ULID it made, each new ULID is the last
// one plus one, so the ULIDs of one generator are strictly increasing and
// never repeat (message deduplication relies on that).
//
// Thread-safety: ULID is a plain value; Make and MonotonicGenerator::Next
// may be called from any number of threads at once.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>

namespace norq::ulid {

inline constexpr size_t kEncodedSize = 26;
// The largest time a ULID holds: 2^48 - 1 milliseconds (in the year 10889).
inline constexpr uint64_t kMaxTime = (uint64_t{1} << 48) - 1;

class ULID {
 public:
  ULID() = default;
  // Times above kMaxTime keep their low 48 bits.
  ULID(uint64_t ms, const std::array<uint8_t, 10>& entropy);

  // Milliseconds since the Unix epoch.
  uint64_t Time() const;
  // The 26-character text form.
  std::string String() const;
  const std::array<uint8_t, 16>& Bytes() const { return bytes_; }

  auto operator<=>(const ULID&) const = default;

 private:
  std::array<uint8_t, 16> bytes_{};
};

// A source of strictly increasing ULIDs over a seeded pseudo-random source.
class MonotonicGenerator {
 public:
  explicit MonotonicGenerator(uint64_t seed);
  MonotonicGenerator(const MonotonicGenerator&) = delete;
  MonotonicGenerator& operator=(const MonotonicGenerator&) = delete;

  // A ULID of time ms (or of the last ULID's time, when that is later).
  ULID Next(uint64_t ms);

 private:
  std::mutex mu_;
  std::mt19937_64 random_;
  bool started_ = false;
  uint64_t last_ms_ = 0;
  // The last ULID's 80 random bits: the top 16, then the low 64.
  uint16_t high_ = 0;
  uint64_t low_ = 0;
};

// A new ULID of the current time from the process-wide generator.
ULID Make();

}  // namespace norq::ulid
