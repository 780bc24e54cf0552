// MurmurHash3_x64_128 as a streaming digest: a 32-bit seed, a 128-bit
// result (the words h1, h2) and a 64-bit view that yields h1. Sum appends
// the words big-endian, as Go's hash.Hash digests do.
//
// Thread-safety: a digest is a plain value; one task at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace norq::murmur3 {

class Hash128 {
 public:
  virtual ~Hash128() = default;
  virtual size_t BlockSize() const = 0;
  virtual void Reset() = 0;
  virtual size_t Size() const = 0;
  // Appends the result to b and returns it; the digest may take more data.
  virtual std::string Sum(std::string b) const = 0;
  virtual std::pair<uint64_t, uint64_t> Sum128() const = 0;
  // Takes all of data; never fails.
  virtual size_t Write(std::string_view data) = 0;
};

class digest128 : public Hash128 {
 public:
  explicit digest128(uint32_t seed);
  size_t BlockSize() const override { return 1; }
  void Reset() override;
  size_t Size() const override { return 16; }
  std::string Sum(std::string b) const override;
  std::pair<uint64_t, uint64_t> Sum128() const override;
  size_t Write(std::string_view data) override;

 private:
  void bmix(const unsigned char* block);

  uint64_t clen_ = 0;
  unsigned char buf_[16] = {};
  size_t tail_ = 0;  // pending bytes in buf_
  uint32_t seed_;
  uint64_t h1_, h2_;
};

// The same state seen as a 64-bit hash: Sum appends h1 only.
class digest64 final : public digest128 {
 public:
  explicit digest64(uint32_t seed) : digest128(seed) {}
  size_t Size() const override { return 8; }
  std::string Sum(std::string b) const override;
};

std::unique_ptr<Hash128> New128WithSeed(uint32_t seed);

}  // namespace norq::murmur3
