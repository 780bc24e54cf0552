/*
 * Turns bytes into padded base64 and back, in quanta of three bytes against four symbols. Encoding
 * walks the whole groups and then writes the one or two bytes left over with '=' padding. Decoding
 * looks each symbol up in a table built at compile time from the same alphabet, and stops at the
 * first fault with an offset into the text.
 */
#include "encoding/json/base64.h"

#include <array>

namespace norq::encoding::json {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> MakeDecode() {
  std::array<int8_t, 256> t{};
  // -1 marks a byte outside the alphabet, since 0 is the valid value of 'A'.
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = int8_t(i);
  return t;
}
constexpr std::array<int8_t, 256> kDecode = MakeDecode();

base::Error Corrupt(size_t at) {
  return base::New("illegal base64 data at input byte " + std::to_string(at));
}

}  // namespace

void AppendBase64(std::string& out, std::string_view data) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  size_t n = data.size();
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 symbols.
  out.reserve(out.size() + (n + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  if (n - i == 1) {
    uint32_t v = uint32_t(p[i]) << 16;
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out += "==";
  } else if (n - i == 2) {
    uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8);
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back('=');
  }
}

// Follows encoding/base64's decodeQuantum: quanta of four symbols, padding
// only at the end of the last one, and the offset of the first bad byte.
base::Error DecodeBase64(std::string_view text, std::string* out) {
  // Cleared before text is read, so text must not view *out. After an error *out keeps the quanta
  // decoded so far.
  out->clear();
  size_t si = 0;
  size_t n = text.size();
  auto next = [&](size_t* pos) -> int {
    while (si < n && (text[si] == '\n' || text[si] == '\r')) ++si;
    if (si >= n) return -2;
    *pos = si;
    return static_cast<unsigned char>(text[si++]);
  };
  while (true) {
    uint32_t q[4];
    size_t got = 0;
    for (; got < 4; ++got) {
      size_t pos = 0;
      int c = next(&pos);
      if (c == -2) {
        // Running out of text between quanta is the normal end, so empty input decodes to nothing.
        if (got == 0) return base::Error();
        // Padding is required: a short final quantum is corrupt where it
        // starts.
        return Corrupt(si - got);
      }
      if (c == '=') {
        switch (got) {
          case 0:
          case 1:
            return Corrupt(pos);
          case 2: {
            size_t p2 = 0;
            int c2 = next(&p2);
            if (c2 == -2) return Corrupt(n);
            if (c2 != '=') return Corrupt(p2 - 1);
            break;
          }
          default:
            break;
        }
        while (si < n && (text[si] == '\n' || text[si] == '\r')) ++si;
        if (si < n) return Corrupt(si);
        // With two symbols only the top 8 of their 12 bits become a byte; the low 4 are dropped,
        // so "QQ==" and "QR==" both give "A".
        uint32_t v = (q[0] << 18) | (q[1] << 12) | (got > 2 ? q[2] << 6 : 0);
        out->push_back(char(v >> 16));
        if (got == 3) out->push_back(char((v >> 8) & 0xFF));
        return base::Error();
      }
      int8_t d = kDecode[static_cast<unsigned char>(c)];
      if (d < 0) return Corrupt(pos);
      q[got] = uint32_t(d);
    }
    uint32_t v = (q[0] << 18) | (q[1] << 12) | (q[2] << 6) | q[3];
    out->push_back(char(v >> 16));
    out->push_back(char((v >> 8) & 0xFF));
    out->push_back(char(v & 0xFF));
  }
}

}  // namespace norq::encoding::json
