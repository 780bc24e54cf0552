/*
 * Checks the parser with accepted and rejected texts, the constants by their bytes, and the random
 * source by comparing two fills.
 */
#include "gateway/internal/uuid/uuid.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace norq::gateway::internal::uuid {
namespace {

TEST(UUIDTest, ParseAcceptsCanonicalAndURNForms) {
  const UUID dns = {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                    0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
  EXPECT_EQ(Parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8"), dns);
  EXPECT_EQ(Parse("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"), dns);
  EXPECT_EQ(Parse("urn:uuid:6ba7b810-9dad-11d1-80b4-00c04fd430c8"), dns);
  EXPECT_EQ(Parse("URN:Uuid:6ba7b810-9dad-11d1-80b4-00c04fd430c8"), dns);
  EXPECT_EQ(NameSpaceDNS, dns);
  EXPECT_EQ(Parse("00000000-0000-0000-0000-000000000000"), UUID{});
  EXPECT_EQ(Nil, UUID{});
  // These three differ from NameSpaceDNS in the fourth byte alone, so index 3 is enough to catch a
  // mix-up.
  EXPECT_EQ(NameSpaceURL[3], 0x11);
  EXPECT_EQ(NameSpaceOID[3], 0x12);
  EXPECT_EQ(NameSpaceX500[3], 0x14);
}

TEST(UUIDTest, ParseRejectsEverythingElse) {
  // The texts fail at different stages: those without dashes or in braces on length, "uri:uuid:"
  // has the right 45 characters but the wrong prefix, and the ones with '+', 'g' or a space have
  // 36 characters and reach the dash and digit checks.
  for (const char* bad : {
           "6ba7b810-9dad-11d1-80b4-00c04fd430cg",            // g in a digit place
           "6ba7b8109dad11d180b400c04fd430c8",                // no dashes
           "{6ba7b810-9dad-11d1-80b4-00c04fd430c8}",          // braces
           "6ba7b810-9dad-11d1-80b4-00c04fd430c",             // short
           "6ba7b810-9dad-11d1-80b4-00c04fd430c80",           // long
           "6ba7b810+9dad-11d1-80b4-00c04fd430c8",            // separator
           "uri:uuid:6ba7b810-9dad-11d1-80b4-00c04fd430c8",   // prefix
           "urn:uuid:6ba7b810-9dad-11d1-80b4-00c04fd430c8x",  // long behind the prefix
           "6ba7b810-9dad-11d1-80b4-00c04fd4 0c8",
           "",
       }) {
    EXPECT_FALSE(Parse(bad)) << bad;
  }
}

TEST(UUIDTest, ReadRandomFillsTheBuffer) {
  uint8_t a[32] = {}, b[32] = {};
  ASSERT_FALSE(ReadRandom(a, sizeof a));
  ASSERT_FALSE(ReadRandom(b, sizeof b));
  // Buffers left unfilled would both be zero and compare equal, while two random fills of 32 bytes
  // match with a chance of only 1 in 2^256.
  EXPECT_FALSE(std::equal(a, a + 32, b));
}

}  // namespace
}  // namespace norq::gateway::internal::uuid
