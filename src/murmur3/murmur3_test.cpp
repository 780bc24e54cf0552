/*
 * Checks the digest against known values and checks its streaming behaviour. The first test feeds
 * each text in three pieces cut at every pair of positions, the second folds 256 keyed hashes into
 * one check value, and the third takes sums in the middle of a stream and after Reset.
 */
#include "murmur3/murmur3.h"

#include <gtest/gtest.h>

namespace norq::murmur3 {
namespace {

struct Vector {
  uint32_t seed;
  uint64_t h1, h2;
  const char* text;
};

// Published reference values of MurmurHash3_x64_128.
const Vector kVectors[] = {
    {0x00, 0x0000000000000000ULL, 0x0000000000000000ULL, ""},
    {0x00, 0xcbd8a7b341bd9b02ULL, 0x5b1e906a48ae1d19ULL, "hello"},
    {0x00, 0x342fac623a5ebc8eULL, 0x4cdcbc079642414dULL, "hello, world"},
    {0x00, 0xb89e5988b737affcULL, 0x664fc2950231b2cbULL, "19 Jan 2038 at 3:14:07 AM"},
    {0x00, 0xcd99481f9ee902c9ULL, 0x695da1a38987b6e7ULL,
     "The quick brown fox jumps over the lazy dog."},
};

TEST(Murmur3, ReferenceValuesWholeAndInPieces) {
  for (const Vector& v : kVectors) {
    const std::string text = v.text;
    // Empty pieces are included: "hello" alone gives 21 pairs of cuts. The texts longer than 16
    // bytes also make a piece complete a pending block and run past it.
    for (size_t split1 = 0; split1 <= text.size(); ++split1) {
      for (size_t split2 = split1; split2 <= text.size(); ++split2) {
        auto h = New128WithSeed(v.seed);
        h->Write(std::string_view(text).substr(0, split1));
        h->Write(std::string_view(text).substr(split1, split2 - split1));
        h->Write(std::string_view(text).substr(split2));
        ASSERT_EQ(h->Sum128(), std::make_pair(v.h1, v.h2))
            << "'" << text << "' split at " << split1 << "," << split2;
      }
    }
  }
}

// SMHasher's verification of MurmurHash3_x64_128: hash the keys {}, {0},
// {0,1}, ... {0..254} with seed 256-n, hash the concatenated results (as
// little-endian words) with seed 0; the first four bytes read as a
// little-endian word are 0x6384BA69.
TEST(Murmur3, SMHasherVerificationValue) {
  std::string key, hashes;
  // In pass n the key holds the bytes 0 to n-1, since n is appended only after hashing; the seed
  // runs from 256 down to 1. The 256 results of 16 bytes make 4096 bytes.
  for (int n = 0; n < 256; ++n) {
    digest128 d(static_cast<uint32_t>(256 - n));
    d.Write(key);
    auto [h1, h2] = d.Sum128();
    for (uint64_t w : {h1, h2}) {
      for (int i = 0; i < 8; ++i) hashes.push_back(static_cast<char>(w >> (8 * i)));
    }
    key.push_back(static_cast<char>(n));
  }
  digest128 final(0);
  final.Write(hashes);
  // The low 32 bits of h1 are its first four bytes in little-endian order.
  EXPECT_EQ(static_cast<uint32_t>(final.Sum128().first), 0x6384BA69u);
}

TEST(Murmur3, SumAppendsBigEndianAndKeepsTheDigestGoing) {
  digest128 d(0);
  digest64 d64(0);
  d.Write("hel");
  d64.Write("hel");
  // A sum taken after "hel" must leave the state alone, or the "lo" that follows would not
  // complete the hash of "hello".
  const std::string sum = d.Sum("prefix");
  ASSERT_EQ(sum.size(), 6u + 16u);
  EXPECT_EQ(sum.substr(0, 6), "prefix");
  d.Write("lo");
  d64.Write("lo");
  const std::string full = d.Sum("");
  EXPECT_EQ(full.substr(0, 8), std::string("\xcb\xd8\xa7\xb3\x41\xbd\x9b\x02", 8));
  EXPECT_EQ(full.substr(8), std::string("\x5b\x1e\x90\x6a\x48\xae\x1d\x19", 8));
  EXPECT_EQ(d64.Sum(""), full.substr(0, 8));
  EXPECT_EQ(d.Size(), 16u);
  EXPECT_EQ(d64.Size(), 8u);
  EXPECT_EQ(d.BlockSize(), 1u);
  // Reset has to bring back the seeded state, so the same text gives the same sum again.
  d.Reset();
  d.Write("hello");
  EXPECT_EQ(d.Sum(""), full);
}

}  // namespace
}  // namespace norq::murmur3
