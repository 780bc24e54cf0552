#include "encoding/json/string_codec.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "base/utf8.h"
#include "encoding/json/byte_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace norq::encoding::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Which bytes are copied as they are: 1 always, 2 only without HTML
// escaping; 0 for those that are escaped and for every byte of a
// multi-byte sequence, which is checked on its own.
constexpr std::array<uint8_t, 256> MakeSafe() {
  std::array<uint8_t, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[c] = 1;
  t['"'] = 0;
  t['\\'] = 0;
  t['<'] = 2;
  t['>'] = 2;
  t['&'] = 2;
  return t;
}
constexpr std::array<uint8_t, 256> kSafe = MakeSafe();

// Longer strings are quoted piece by piece so the room reserved for the
// worst case stays small.
constexpr size_t kPiece = 4096;

constexpr uint64_t Bytes8(uint8_t b) { return 0x0101010101010101ULL * b; }
// Whether a byte of x is zero, or below n (n <= 0x80).
constexpr uint64_t AnyZero(uint64_t x) { return (x - Bytes8(1)) & ~x & Bytes8(0x80); }
constexpr uint64_t AnyBelow(uint64_t x, uint8_t n) { return (x - Bytes8(n)) & ~x & Bytes8(0x80); }

// Whether none of the eight bytes in x needs escaping or a UTF-8 check.
bool Plain8(uint64_t x, bool escape_html) {
  uint64_t bad =
      (x & Bytes8(0x80)) | AnyBelow(x, 0x20) | AnyZero(x ^ Bytes8('"')) | AnyZero(x ^ Bytes8('\\'));
  if (escape_html) {
    // '<' and '>' differ only in bit 1.
    bad |= AnyZero((x | Bytes8(0x02)) ^ Bytes8('>')) | AnyZero(x ^ Bytes8('&'));
  }
  return bad == 0;
}

template <class T>
T Load(const unsigned char* p) {
  T x;
  std::memcpy(&x, p, sizeof x);
  return x;
}

// Copies a short rest [p, end) of 4 to 15 bytes when none of it needs
// escaping, as two overlapping blocks; false (nothing copied) otherwise.
bool CopyPlainRest(char*& dst, const unsigned char*& p, const unsigned char* end,
                   bool escape_html) {
  size_t r = size_t(end - p);
  if (r >= 8) {
    uint64_t head = Load<uint64_t>(p);
    uint64_t tail = Load<uint64_t>(end - 8);
    if (!Plain8(head, escape_html) || !Plain8(tail, escape_html)) return false;
    std::memcpy(dst, &head, 8);
    std::memcpy(dst + r - 8, &tail, 8);
  } else if (r >= 4) {
    uint32_t head = Load<uint32_t>(p);
    uint32_t tail = Load<uint32_t>(end - 4);
    if (!Plain8(uint64_t(head) | uint64_t(tail) << 32, escape_html)) return false;
    std::memcpy(dst, &head, 4);
    std::memcpy(dst + r - 4, &tail, 4);
  } else {
    return false;
  }
  dst += r;
  p = end;
  return true;
}

// The escaped form of [p, end), without quotes, at dst. Runs of bytes
// that pass as they are go sixteen at a time where SSE2 is there, and
// through the table otherwise.
char* Escape(char* dst, const unsigned char* p, const unsigned char* end, bool escape_html) {
  const uint8_t pass = escape_html ? 1 : 2;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1f);
  const __m128i angle_bit = _mm_set1_epi8(0x02);
  const __m128i angle = _mm_set1_epi8('>');  // '<' and '>' differ only in bit 1
  const __m128i amp = _mm_set1_epi8('&');
#endif
  while (p < end) {
#if defined(__SSE2__)
    // dst has room for six bytes per byte left, so a whole block may be
    // stored even when only part of it is kept.
    while (end - p >= 16) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash));
      stop = _mm_or_si128(stop, _mm_cmpeq_epi8(_mm_max_epu8(x, control), control));
      if (escape_html) {
        stop = _mm_or_si128(stop, _mm_cmpeq_epi8(_mm_or_si128(x, angle_bit), angle));
        stop = _mm_or_si128(stop, _mm_cmpeq_epi8(x, amp));
      }
      int mask = _mm_movemask_epi8(stop) | _mm_movemask_epi8(x);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), x);
      if (mask == 0) {
        p += 16;
        dst += 16;
        continue;
      }
      size_t n = size_t(__builtin_ctz(unsigned(mask)));
      p += n;
      dst += n;
      break;
    }
#endif
    if (end - p < 16 && CopyPlainRest(dst, p, end, escape_html)) break;
    while (p < end) {
      uint8_t safe = kSafe[*p];
      if (safe == 0 || safe > pass) break;
      *dst++ = char(*p++);
    }
    if (p == end) break;
    unsigned char c = *p;
    if (c < 0x80) {
      *dst++ = '\\';
      switch (c) {
        case '\\':
        case '"':
          *dst++ = char(c);
          break;
        case '\n':
          *dst++ = 'n';
          break;
        case '\r':
          *dst++ = 'r';
          break;
        case '\t':
          *dst++ = 't';
          break;
        default:
          *dst++ = 'u';
          *dst++ = '0';
          *dst++ = '0';
          *dst++ = kHex[c >> 4];
          *dst++ = kHex[c & 0xF];
      }
      ++p;
      continue;
    }
    size_t size = 0;
    char32_t r = base::utf8::DecodeRune(
        std::string_view(reinterpret_cast<const char*>(p), size_t(end - p)), &size);
    if (r == base::utf8::kRuneError && size == 1) {
      std::memcpy(dst, "\\ufffd", 6);
      dst += 6;
    } else if (r == 0x2028 || r == 0x2029) {
      std::memcpy(dst, r == 0x2028 ? "\\u2028" : "\\u2029", 6);
      dst += 6;
    } else {
      std::memcpy(dst, p, size);
      dst += size;
    }
    p += size;
  }
  return dst;
}

// Where the piece of s starting at from may end, at most kPiece bytes on,
// without splitting a rune: before a byte that does not continue a
// sequence, or within a run of four continuation bytes, which no rune can
// span since none is longer than four bytes.
size_t PieceEnd(const unsigned char* p, size_t n, size_t from) {
  size_t end = from + kPiece;
  if (end >= n) return n;
  for (size_t k = 0; k < 4; ++k) {
    if ((p[end - k] & 0xC0) != 0x80) return end - k;
  }
  return end;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// The \uXXXX escape at p (p[0] == '\\'), or -1 when there is none.
int32_t GetU4(const char* p, const char* end) {
  if (end - p < 6 || p[0] != '\\' || p[1] != 'u') return -1;
  int32_t r = 0;
  for (int i = 2; i < 6; ++i) {
    char c = p[i];
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return -1;
    r = r * 16 + Hex(c);
  }
  return r;
}

}  // namespace

char* WriteQuoted(char* dst, std::string_view s, bool escape_html) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  *dst++ = '"';
  dst = Escape(dst, p, p + s.size(), escape_html);
  *dst++ = '"';
  return dst;
}

void AppendQuoted(std::string& out, std::string_view s, bool escape_html) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  out.push_back('"');
  for (size_t from = 0; from < n;) {
    size_t to = PieceEnd(p, n, from);
    size_t at = out.size();
    out.resize(at + 6 * (to - from));
    char* end = Escape(out.data() + at, p + from, p + to, escape_html);
    out.resize(size_t(end - out.data()));
    from = to;
  }
  out.push_back('"');
}

std::string Quoted(std::string_view s) {
  std::string out;
  AppendQuoted(out, s, true);
  return out;
}

void Unquote(std::string_view lit, std::string* out) {
  out->clear();
  const char* p = lit.data() + 1;
  const char* end = lit.data() + lit.size() - 1;
  // Fast path: nothing to change.
  const char* q = p;
  while (q < end) {
    q += PlainRun<true>(q, end);
    if (q == end) break;
    auto c = static_cast<unsigned char>(*q);
    if (c == '\\' || c == '"' || c < 0x20) break;
    if (c >= 0x80) {
      size_t size = 0;
      char32_t r = base::utf8::DecodeRune(std::string_view(q, size_t(end - q)), &size);
      if (r == base::utf8::kRuneError && size == 1) break;
      q += size;
      continue;
    }
    ++q;
  }
  out->append(p, size_t(q - p));
  p = q;
  while (p < end) {
    auto c = static_cast<unsigned char>(*p);
    if (c == '\\') {
      char e = p[1];
      switch (e) {
        case 'b':
          out->push_back('\b');
          p += 2;
          continue;
        case 'f':
          out->push_back('\f');
          p += 2;
          continue;
        case 'n':
          out->push_back('\n');
          p += 2;
          continue;
        case 'r':
          out->push_back('\r');
          p += 2;
          continue;
        case 't':
          out->push_back('\t');
          p += 2;
          continue;
        case 'u': {
          int32_t rr = GetU4(p, end);
          p += 6;
          if (rr >= 0xD800 && rr < 0xE000) {
            int32_t rr1 = GetU4(p, end);
            if (rr < 0xDC00 && rr1 >= 0xDC00 && rr1 < 0xE000) {
              base::utf8::AppendRune(
                  out, 0x10000 + ((char32_t(rr) - 0xD800) << 10) + (char32_t(rr1) - 0xDC00));
              p += 6;
              continue;
            }
            rr = base::utf8::kRuneError;
          }
          base::utf8::AppendRune(out, char32_t(rr));
          continue;
        }
        default:
          out->push_back(e);
          p += 2;
          continue;
      }
    }
    if (c < 0x80) {
      out->push_back(char(c));
      ++p;
      continue;
    }
    size_t size = 0;
    char32_t r = base::utf8::DecodeRune(std::string_view(p, size_t(end - p)), &size);
    if (r == base::utf8::kRuneError && size == 1) {
      base::utf8::AppendRune(out, base::utf8::kRuneError);
    } else {
      out->append(p, size);
    }
    p += size;
  }
}

}  // namespace norq::encoding::json
