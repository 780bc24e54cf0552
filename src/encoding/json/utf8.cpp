/*
 * Converts between UTF-8 bytes and code points. Decoding takes the length from the lead byte and
 * bounds the second byte before it joins the payload bits; encoding splits those bits again by the
 * size of the code point.
 */
#include "encoding/json/utf8.h"

namespace norq::encoding::json {

size_t DecodeRune(const unsigned char* p, size_t n, char32_t* r) {
  unsigned char c0 = p[0];
  if (c0 < 0x80) {
    *r = c0;
    return 1;
  }
  *r = kRuneError;
  // 80 to BF cannot start a sequence, C0 and C1 lead only overlong forms, and F5 upward would
  // exceed U+10FFFF. *r already holds kRuneError for this and the later early returns.
  if (c0 < 0xC2 || c0 > 0xF4) return 1;
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c0 < 0xE0) {
    need = 2;
  } else if (c0 < 0xF0) {
    need = 3;
    // A smaller second byte would be an overlong form: E0 9F BF would spell U+07FF, which fits in
    // two bytes.
    if (c0 == 0xE0) lo = 0xA0;
    if (c0 == 0xED) hi = 0x9F;  // no surrogates
  } else {
    need = 4;
    if (c0 == 0xF0) lo = 0x90;
    if (c0 == 0xF4) hi = 0x8F;
  }
  if (n < need) {
    // Go reports a short sequence as one invalid byte.
    return 1;
  }
  if (p[1] < lo || p[1] > hi) return 1;
  for (size_t i = 2; i < need; ++i) {
    if (p[i] < 0x80 || p[i] > 0xBF) return 1;
  }
  switch (need) {
    case 2: *r = (char32_t(c0 & 0x1F) << 6) | (p[1] & 0x3F); break;
    case 3: *r = (char32_t(c0 & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F); break;
    default:
      *r = (char32_t(c0 & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
           (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
  }
  return need;
}

void AppendRune(std::string& out, char32_t r) {
  if ((r >= 0xD800 && r <= 0xDFFF) || r > 0x10FFFF) r = kRuneError;
  if (r < 0x80) {
    out.push_back(char(r));
  } else if (r < 0x800) {
    out.push_back(char(0xC0 | (r >> 6)));
    out.push_back(char(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(char(0xE0 | (r >> 12)));
    out.push_back(char(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(char(0x80 | (r & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (r >> 18)));
    out.push_back(char(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(char(0x80 | (r & 0x3F)));
  }
}

}  // namespace norq::encoding::json
