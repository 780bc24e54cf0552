/*
 * Hashes a byte stream in 16-byte blocks. Write mixes every full block into h1_ and h2_ and parks
 * the remainder in buf_, so the result does not depend on how the input was cut. Sum128 finishes
 * on local copies of that state, which is why more data may follow a sum. Both Sum methods only
 * lay out the words Sum128 returns.
 */
#include "murmur3/murmur3.h"

#include <cstring>

namespace norq::murmur3 {

namespace {

constexpr uint64_t c1 = 0x87c37b91114253d5ULL;
constexpr uint64_t c2 = 0x4cf5ad432745937fULL;

// r must lie in 1..63: with 0 the right shift would be by 64, which is undefined. The callers pass
// 27, 31 and 33.
uint64_t rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

uint64_t fmix(uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdULL;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ULL;
  k ^= k >> 33;
  return k;
}

// Built byte by byte, so p needs no alignment and the host's byte order does not matter. p[0] ends
// up lowest: the bytes 01 02 and six zeros give 0x0201.
uint64_t le64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void appendBE(std::string& b, uint64_t v) {
  for (int i = 7; i >= 0; --i) b.push_back(static_cast<char>(v >> (8 * i)));
}

}  // namespace

digest128::digest128(uint32_t seed) : seed_(seed), h1_(seed), h2_(seed) {}

// buf_ keeps its old bytes; with tail_ at 0 none of them is read again.
void digest128::Reset() {
  clen_ = 0;
  tail_ = 0;
  h1_ = h2_ = seed_;
}

// The h2_ half adds the h1_ just updated, so the two halves cannot be swapped or run in parallel.
void digest128::bmix(const unsigned char* p) {
  uint64_t k1 = le64(p), k2 = le64(p + 8);
  k1 *= c1;
  k1 = rotl(k1, 31);
  k1 *= c2;
  h1_ ^= k1;
  h1_ = rotl(h1_, 27);
  h1_ += h2_;
  h1_ = h1_ * 5 + 0x52dce729;
  k2 *= c2;
  k2 = rotl(k2, 33);
  k2 *= c1;
  h2_ ^= k2;
  h2_ = rotl(h2_, 31);
  h2_ += h1_;
  h2_ = h2_ * 5 + 0x38495ab5;
}

size_t digest128::Write(std::string_view data) {
  const size_t n = data.size();
  clen_ += n;
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  size_t left = n;
  // Tops up a pending block first. With tail_ 5 and 20 new bytes, 11 complete the block and the
  // other 9 become the new tail.
  if (tail_ > 0) {
    const size_t room = 16 - tail_;
    const size_t take = left < room ? left : room;
    std::memcpy(buf_ + tail_, p, take);
    tail_ += take;
    p += take;
    left -= take;
    // Still short of a block: falling through would reset tail_ and lose the pending bytes.
    if (tail_ < 16) return n;
    bmix(buf_);
    tail_ = 0;
  }
  for (; left >= 16; p += 16, left -= 16) bmix(p);
  if (left > 0) std::memcpy(buf_, p, left);
  tail_ = left;
  return n;
}

std::pair<uint64_t, uint64_t> digest128::Sum128() const {
  uint64_t h1 = h1_, h2 = h2_, k1 = 0, k2 = 0;
  const unsigned char* t = buf_;
  // Enters at the number of pending bytes and falls through to the first: with 11, t[10] to t[8]
  // go into k2, then t[7] to t[0] into k1.
  switch (tail_) {
    case 15:
      k2 ^= uint64_t(t[14]) << 48;
      [[fallthrough]];
    case 14:
      k2 ^= uint64_t(t[13]) << 40;
      [[fallthrough]];
    case 13:
      k2 ^= uint64_t(t[12]) << 32;
      [[fallthrough]];
    case 12:
      k2 ^= uint64_t(t[11]) << 24;
      [[fallthrough]];
    case 11:
      k2 ^= uint64_t(t[10]) << 16;
      [[fallthrough]];
    case 10:
      k2 ^= uint64_t(t[9]) << 8;
      [[fallthrough]];
    case 9:
      k2 ^= uint64_t(t[8]);
      k2 *= c2;
      k2 = rotl(k2, 33);
      k2 *= c1;
      h2 ^= k2;
      [[fallthrough]];
    case 8:
      k1 ^= uint64_t(t[7]) << 56;
      [[fallthrough]];
    case 7:
      k1 ^= uint64_t(t[6]) << 48;
      [[fallthrough]];
    case 6:
      k1 ^= uint64_t(t[5]) << 40;
      [[fallthrough]];
    case 5:
      k1 ^= uint64_t(t[4]) << 32;
      [[fallthrough]];
    case 4:
      k1 ^= uint64_t(t[3]) << 24;
      [[fallthrough]];
    case 3:
      k1 ^= uint64_t(t[2]) << 16;
      [[fallthrough]];
    case 2:
      k1 ^= uint64_t(t[1]) << 8;
      [[fallthrough]];
    case 1:
      k1 ^= uint64_t(t[0]);
      k1 *= c1;
      k1 = rotl(k1, 31);
      k1 *= c2;
      h1 ^= k1;
      break;
    default:
      break;
  }
  // The length tells apart inputs whose tails differ only in trailing zero bytes, which give the
  // same k1 and k2.
  h1 ^= clen_;
  h2 ^= clen_;
  h1 += h2;
  h2 += h1;
  h1 = fmix(h1);
  h2 = fmix(h2);
  h1 += h2;
  h2 += h1;
  return {h1, h2};
}

std::string digest128::Sum(std::string b) const {
  auto [h1, h2] = Sum128();
  appendBE(b, h1);
  appendBE(b, h2);
  return b;
}

std::string digest64::Sum(std::string b) const {
  appendBE(b, Sum128().first);
  return b;
}

std::unique_ptr<Hash128> New128WithSeed(uint32_t seed) { return std::make_unique<digest128>(seed); }

}  // namespace norq::murmur3
