#include "encoding/json/string_codec.h"

#include <array>

#include "base/utf8.h"

namespace norq::encoding::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Which ASCII bytes pass unescaped: 1 always, 2 only without HTML escaping.
constexpr std::array<uint8_t, 128> MakeSafe() {
  std::array<uint8_t, 128> t{};
  for (int c = 0x20; c < 0x80; ++c) t[c] = 1;
  t['"'] = 0;
  t['\\'] = 0;
  t['<'] = 2;
  t['>'] = 2;
  t['&'] = 2;
  return t;
}
constexpr std::array<uint8_t, 128> kSafe = MakeSafe();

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

void AppendQuoted(std::string& out, std::string_view s, bool escape_html) {
  const uint8_t pass = escape_html ? 1 : 2;
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  size_t start = 0;
  size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      uint8_t safe = kSafe[c];
      if (safe != 0 && safe <= pass) {
        ++i;
        continue;
      }
      out.append(s.data() + start, i - start);
      out.push_back('\\');
      switch (c) {
        case '\\':
        case '"':
          out.push_back(char(c));
          break;
        case '\n':
          out.push_back('n');
          break;
        case '\r':
          out.push_back('r');
          break;
        case '\t':
          out.push_back('t');
          break;
        default:
          out += "u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
      }
      ++i;
      start = i;
      continue;
    }
    size_t size = 0;
    char32_t r = base::utf8::DecodeRune(
        std::string_view(reinterpret_cast<const char*>(p + i), n - i), &size);
    if (r == base::utf8::kRuneError && size == 1) {
      out.append(s.data() + start, i - start);
      out += "\\ufffd";
      i += size;
      start = i;
      continue;
    }
    if (r == 0x2028 || r == 0x2029) {
      out.append(s.data() + start, i - start);
      out += r == 0x2028 ? "\\u2028" : "\\u2029";
      i += size;
      start = i;
      continue;
    }
    i += size;
  }
  out.append(s.data() + start, n - start);
  out.push_back('"');
}

void Unquote(std::string_view lit, std::string* out) {
  out->clear();
  const char* p = lit.data() + 1;
  const char* end = lit.data() + lit.size() - 1;
  // Fast path: nothing to change.
  const char* q = p;
  while (q < end) {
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
