/*
 * Draws 16 random bytes from the kernel, stamps the version and variant bits on them and renders
 * them as lower-case hex, with or without dashes.
 */
#include "gateway/apidef/uuid.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace norq::gateway::apidef {

namespace {

std::array<uint8_t, 16> RandomV4() {
  std::array<uint8_t, 16> b{};
  size_t got = 0;
  while (got < b.size()) {
    ssize_t n = getrandom(b.data() + got, b.size() - got, 0);
    // A signal can interrupt the call before any byte arrives, so that case is retried; a zero
    // return sets no errno and is reported as EIO.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::fprintf(stderr, "Error generating UUID %s\n", std::strerror(n < 0 ? errno : EIO));
      std::abort();
    }
    got += size_t(n);
  }
  b[6] = uint8_t((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = uint8_t((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return b;
}

std::string Hex(const std::array<uint8_t, 16>& b, bool dashes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < b.size(); ++i) {
    // Dashes go before bytes 4, 6, 8 and 10, which gives digit groups of 8-4-4-4-12.
    if (dashes && (i == 4 || i == 6 || i == 8 || i == 10)) out.push_back('-');
    out.push_back(kDigits[b[i] >> 4]);
    out.push_back(kDigits[b[i] & 0x0f]);
  }
  return out;
}

}  // namespace

std::string New() { return Hex(RandomV4(), true); }

std::string NewHex() { return Hex(RandomV4(), false); }

}  // namespace norq::gateway::apidef
