// The byte classes the JSON scanners share: white space, hexadecimal
// digits, and PlainRun, how many bytes at the start of a string literal's
// body need no attention, so scanners and the unquoting skip them in bulk
// (sixteen at a time where SSE2 is there, which every x86-64 has).
//
// Thread-safety: pure functions.
#pragma once

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace norq::encoding::json {

// JSON's white space. Most bytes are above ' ', so that is tested first.
inline bool IsSpace(unsigned char c) {
  return c <= ' ' && (c == ' ' || c == '\t' || c == '\r' || c == '\n');
}

inline bool IsHex(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The length of the run at p, before end, of bytes other than '"', '\\'
// and control bytes, and other than bytes >= 0x80 when kStopHigh.
template <bool kStopHigh>
inline size_t PlainRun(const char* p, const char* end) {
  const char* q = p;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1f);
  while (end - q >= 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash));
    // max(x, 0x1f) == 0x1f exactly for the bytes up to 0x1f.
    stop = _mm_or_si128(stop, _mm_cmpeq_epi8(_mm_max_epu8(x, control), control));
    int mask = _mm_movemask_epi8(stop);
    if (kStopHigh) mask |= _mm_movemask_epi8(x);
    if (mask != 0) return size_t(q - p) + size_t(__builtin_ctz(unsigned(mask)));
    q += 16;
  }
#endif
  while (q < end) {
    auto c = static_cast<unsigned char>(*q);
    if (c == '"' || c == '\\' || c < 0x20 || (kStopHigh && c >= 0x80)) break;
    ++q;
  }
  return size_t(q - p);
}

}  // namespace norq::encoding::json
