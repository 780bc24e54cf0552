/*
 * Turns UUID text into 16 bytes by settling length and dashes first and then reading digit pairs
 * at fixed offsets. The name space constants pass through the same parser during static
 * initialisation. ReadRandom is independent of both and loops over getrandom.
 */
#include "gateway/internal/uuid/uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/ascii.h"

namespace norq::gateway::internal::uuid {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // No digit has a negative value, so Parse can test the sign before it shifts.
  return -1;
}

// The standard texts are constants, so a failure here is a broken build.
UUID MustParse(std::string_view s) {
  std::optional<UUID> u = Parse(s);
  if (!u) std::abort();
  return *u;
}

}  // namespace

std::optional<UUID> Parse(std::string_view s) {
  constexpr std::string_view kURN = "urn:uuid:";
  // Length alone picks the form: 36 for the plain text, 36 + 9 = 45 behind the prefix. Either way
  // 36 characters remain, which keeps the fixed indexes below in range.
  if (s.size() == 36 + kURN.size()) {
    if (!base::EqualFoldASCII(s.substr(0, kURN.size()), kURN)) return std::nullopt;
    s.remove_prefix(kURN.size());
  } else if (s.size() != 36) {
    return std::nullopt;
  }
  if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return std::nullopt;
  // Where each byte's first digit stands; the steps of three, such as 6 to 9, skip a dash.
  static constexpr size_t kDigitStarts[16] = {0,  2,  4,  6,  9,  11, 14, 16,
                                              19, 21, 24, 26, 28, 30, 32, 34};
  UUID u{};
  for (size_t i = 0; i < 16; ++i) {
    int hi = HexValue(s[kDigitStarts[i]]);
    int lo = HexValue(s[kDigitStarts[i] + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // The digits "6b" give 6 << 4 | 11 = 0x6b.
    u[i] = uint8_t(hi << 4 | lo);
  }
  return u;
}

const UUID NameSpaceDNS = MustParse("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
const UUID NameSpaceURL = MustParse("6ba7b811-9dad-11d1-80b4-00c04fd430c8");
const UUID NameSpaceOID = MustParse("6ba7b812-9dad-11d1-80b4-00c04fd430c8");
const UUID NameSpaceX500 = MustParse("6ba7b814-9dad-11d1-80b4-00c04fd430c8");
const UUID Nil = MustParse("00000000-0000-0000-0000-000000000000");

base::Error ReadRandom(uint8_t* buf, size_t n) {
  while (n > 0) {
    ssize_t got = getrandom(buf, n, 0);
    if (got < 0) {
      // A signal interrupted the call before it delivered bytes, so it is simply repeated.
      if (errno == EINTR) continue;
      return base::New(std::string("getrandom: ") + std::strerror(errno));
    }
    // getrandom may deliver fewer bytes than asked for; the loop then requests the rest.
    buf += got;
    n -= size_t(got);
  }
  return base::Error();
}

}  // namespace norq::gateway::internal::uuid
