/*
 * Checks the cipher-suite map by its size, by sample names and numbers, and for repeated numbers.
 */
#include "config/cert/cipher_suites.h"

#include <gtest/gtest.h>

#include <set>

namespace norq::config::cert {
namespace {

TEST(CipherSuites, NamesMapToRegistryNumbers) {
  const auto& suites = cipherSuites();
  // Adding or removing a suite means changing this count.
  EXPECT_EQ(suites.size(), 22u);
  const std::pair<const char*, uint16_t> samples[] = {
      {"TLS_RSA_WITH_RC4_128_SHA", 0x0005},
      {"TLS_RSA_WITH_AES_256_GCM_SHA384", 0x009D},
      {"TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", 0xC02B},
      {"TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", 0xC030},
      {"TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305", 0xCCA9},
  };
  for (const auto& [name, suite] : samples) {
    // Ends the test on a missing name, for which at() below would throw.
    ASSERT_TRUE(suites.count(name)) << name;
    EXPECT_EQ(suites.at(name), suite) << name;
  }
  // Two names with one number would leave this set smaller than the map.
  std::set<uint16_t> distinct;
  for (const auto& [name, suite] : suites) distinct.insert(suite);
  EXPECT_EQ(distinct.size(), suites.size());
  // TLS 1.3 suites are not configurable by name.
  EXPECT_FALSE(suites.count("TLS_AES_128_GCM_SHA256"));
}

}  // namespace
}  // namespace norq::config::cert
