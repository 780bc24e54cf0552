/*
 * Reads JSON text into a JsonValue tree and writes such a tree back as compact text. The decoding
 * functions reset the result, then run a Parser whose flags choose the error wording and whether
 * trailing text is allowed. Value looks at one character and hands over to the method for that
 * kind; arrays and objects call Value again for their contents. These methods share the position
 * pos_, leave it just past what they consumed, and pass the first error straight up. Numbers stay
 * as literal text throughout, so reading and writing does not round them.
 */
#include "kv/json_value.h"

#include <cstdint>

#include "base/strconv.h"

namespace norq::kv {

namespace {

// Go's quoteChar of the scanner's error texts.
std::string QuoteChar(unsigned char c) {
  // Inside single quotes the escaping is the reverse of base::Quote's: ' needs a backslash and "
  // does not, so both are handled here.
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  std::string q = base::Quote(std::string(1, static_cast<char>(c)));
  // Swaps the double quotes that base::Quote adds for single ones; a newline comes out as '\n'.
  return "'" + q.substr(1, q.size() - 2) + "'";
}


// Writes r as one to four bytes, with six bits in each continuation byte. For example, U+20AC
// gives E2 82 AC. The caller must pass a valid code point, as nothing is checked here.
void AppendUTF8(std::string* out, char32_t r) {
  if (r < 0x80) {
    out->push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (r >> 6)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (r >> 12)));
    out->push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (r >> 18)));
    out->push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

constexpr char32_t kRuneError = 0xFFFD;

// Go's utf8.DecodeRune: the rune at s[i] and its length; an invalid or
// cut-off sequence gives RuneError of length 1.
char32_t DecodeRune(std::string_view s, size_t i, size_t* len) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  *len = 1;
  if (c < 0x80) return c;
  size_t need;
  char32_t r;
  char32_t min;
  // C0 and C1 could only begin overlong forms, and bytes above F4 would exceed U+10FFFF. Those,
  // and stray continuation bytes, fall to the last branch.
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1, r = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2, r = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3, r = c & 0x07, min = 0x10000;
  } else {
    return kRuneError;
  }
  // The last byte needed is s[i + need], so this test must come before the loop reads it.
  if (i + need >= s.size()) return kRuneError;
  for (size_t k = 1; k <= need; ++k) {
    unsigned char cc = b(i + k);
    if ((cc & 0xC0) != 0x80) return kRuneError;
    r = (r << 6) | (cc & 0x3F);
  }
  // Rejects what the lead byte alone cannot: E0 80 80 gives 0, below the three-byte minimum; ED A0
  // 80 gives the surrogate D800; F4 90 80 80 gives 110000, past the last code point.
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return kRuneError;
  *len = need + 1;
  return r;
}

// A parser for one pass over one text. It fills the caller's JsonValue as it goes, so after an
// error that value may be partly filled.
class Parser {
 public:
  // whole: json.Unmarshal's texts for a cut-off input, else a Decoder's.
  Parser(std::string_view in, bool whole, bool quote_chars)
      : in_(in), whole_(whole), quote_chars_(quote_chars) {}

  base::Error Top(JsonValue* out) {
    SkipSpace();
    if (pos_ >= in_.size()) return whole_ ? UnexpectedEOF() : base::New("EOF");
    if (auto err = Value(out)) return err;
    // A Decoder leaves the rest of the text alone, so "{} x" succeeds here but fails in whole
    // mode.
    if (!whole_) return base::Error();
    SkipSpace();
    if (pos_ < in_.size()) return InvalidChar(Peek(), "after top-level value");
    return base::Error();
  }

  void SkipSpace() {
    while (pos_ < in_.size() &&
           (in_[pos_] == ' ' || in_[pos_] == '\t' || in_[pos_] == '\n' || in_[pos_] == '\r')) {
      ++pos_;
    }
  }

 private:
  base::Error UnexpectedEOF() const {
    return base::New(whole_ ? "unexpected end of JSON input" : "unexpected EOF");
  }
  base::Error InvalidChar(unsigned char c, const char* context) const {
    // With quote_chars_ off, the message keeps the context but not the character, since the text
    // may be a secret.
    if (!quote_chars_) return base::New(std::string("invalid character ") + context);
    return base::New("invalid character " + QuoteChar(c) + " " + context);
  }

  // Go's Unmarshal ends its input with a space, so a literal or number cut
  // off at the end is reported as an invalid ' ' rather than as the end.
  static constexpr unsigned char kEndChar = ' ';
  // For a text that ends inside a literal or number. After "1." whole mode blames a ' ' after the
  // decimal point, and the other mode says "unexpected EOF".
  base::Error EndIn(const char* context) const {
    return whole_ ? InvalidChar(kEndChar, context) : UnexpectedEOF();
  }

  bool AtEnd() const { return pos_ >= in_.size(); }
  unsigned char Peek() const { return static_cast<unsigned char>(in_[pos_]); }

  // Expects pos_ on the value's first character, with white space already skipped, and a fresh
  // out, because arrays append to it.
  base::Error Value(JsonValue* out) {
    if (AtEnd()) return UnexpectedEOF();
    unsigned char c = Peek();
    switch (c) {
      case '{':
        return Object(out);
      case '[':
        return Array(out);
      case '"':
        out->kind = JsonValue::Kind::kString;
        return String(&out->text);
      case 't':
        out->kind = JsonValue::Kind::kBool;
        out->boolean = true;
        return Literal("true");
      case 'f':
        out->kind = JsonValue::Kind::kBool;
        out->boolean = false;
        return Literal("false");
      case 'n':
        out->kind = JsonValue::Kind::kNull;
        return Literal("null");
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return Number(out);
        return InvalidChar(c, "looking for beginning of value");
    }
  }

  base::Error Literal(std::string_view word) {
    for (size_t i = 0; i < word.size(); ++i, ++pos_) {
      bool end = AtEnd();
      if (end && !whole_) return UnexpectedEOF();
      // end is tested first so that in_[pos_] is not read past the end of the text.
      if (end || in_[pos_] != word[i]) {
        // The word names the value's first character, so a masked message
        // leaves it out.
        if (!quote_chars_) return base::New("invalid character in literal");
        std::string ctx = "in literal " + std::string(word) + " (expecting " +
                          QuoteChar(static_cast<unsigned char>(word[i])) + ")";
        return InvalidChar(end ? kEndChar : Peek(), ctx.c_str());
      }
    }
    return base::Error();
  }

  static bool Digit(unsigned char c) { return c >= '0' && c <= '9'; }

  base::Error Number(JsonValue* out) {
    size_t start = pos_;
    if (Peek() == '-') {
      ++pos_;
      if (AtEnd()) return EndIn("in numeric literal");
      if (!Digit(Peek())) return InvalidChar(Peek(), "in numeric literal");
    }
    // A leading zero stands alone: "01" is read as 0, and in whole mode Top then rejects the '1'.
    if (Peek() == '0') {
      ++pos_;
    } else {
      while (!AtEnd() && Digit(Peek())) ++pos_;
    }
    if (!AtEnd() && Peek() == '.') {
      ++pos_;
      if (AtEnd()) return EndIn("after decimal point in numeric literal");
      // At least one digit must follow the point, so "1.x" fails here instead of being read as 1.
      if (!Digit(Peek())) return InvalidChar(Peek(), "after decimal point in numeric literal");
      while (!AtEnd() && Digit(Peek())) ++pos_;
    }
    if (!AtEnd() && (Peek() == 'e' || Peek() == 'E')) {
      ++pos_;
      if (!AtEnd() && (Peek() == '+' || Peek() == '-')) ++pos_;
      if (AtEnd()) return EndIn("in exponent of numeric literal");
      if (!Digit(Peek())) return InvalidChar(Peek(), "in exponent of numeric literal");
      while (!AtEnd() && Digit(Peek())) ++pos_;
    }
    out->kind = JsonValue::Kind::kNumber;
    // Keeps the exact source characters, so 1.50 does not become 1.5 and long integers lose no
    // digits.
    out->text = std::string(in_.substr(start, pos_ - start));
    return base::Error();
  }

  static int Hex(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // The four hex digits of a \u escape.
  base::Error Hex4(char32_t* out) {
    char32_t r = 0;
    for (int i = 0; i < 4; ++i, ++pos_) {
      if (AtEnd()) return UnexpectedEOF();
      int h = Hex(Peek());
      if (h < 0) return InvalidChar(Peek(), "in \\u hexadecimal character escape");
      // Each digit shifts the earlier ones by four bits: 00e9 gives 14 * 16 + 9 = 233.
      r = r * 16 + static_cast<char32_t>(h);
    }
    *out = r;
    return base::Error();
  }

  // Expects pos_ on the opening quote and stores the decoded text, not the escapes. Success leaves
  // pos_ after the closing quote.
  base::Error String(std::string* out) {
    ++pos_;  // opening quote
    out->clear();
    while (true) {
      if (AtEnd()) return UnexpectedEOF();
      unsigned char c = Peek();
      if (c == '"') {
        ++pos_;
        return base::Error();
      }
      // Control characters must be escaped in JSON, so a raw newline inside a string is an error.
      if (c < 0x20) return InvalidChar(c, "in string literal");
      if (c == '\\') {
        ++pos_;
        if (AtEnd()) return UnexpectedEOF();
        unsigned char e = Peek();
        ++pos_;
        switch (e) {
          case '"': out->push_back('"'); break;
          case '\\': out->push_back('\\'); break;
          case '/': out->push_back('/'); break;
          case 'b': out->push_back('\b'); break;
          case 'f': out->push_back('\f'); break;
          case 'n': out->push_back('\n'); break;
          case 'r': out->push_back('\r'); break;
          case 't': out->push_back('\t'); break;
          case 'u': {
            char32_t r;
            if (auto err = Hex4(&r)) return err;
            if (r >= 0xD800 && r < 0xDC00) {
              // A high surrogate pairs only with a following low one.
              if (pos_ + 1 < in_.size() && in_[pos_] == '\\' && in_[pos_ + 1] == 'u') {
                size_t save = pos_;
                pos_ += 2;
                char32_t lo;
                if (auto err = Hex4(&lo)) return err;
                if (lo >= 0xDC00 && lo < 0xE000) {
                  // Each half carries ten bits: D83D and DE00 give 10000 + F400 + 200 = 1F600, all
                  // in hex.
                  r = 0x10000 + ((r - 0xD800) << 10) + (lo - 0xDC00);
                } else {
                  r = kRuneError;
                  pos_ = save;
                }
              } else {
                r = kRuneError;
              }
            } else if (r >= 0xDC00 && r < 0xE000) {
              // A low surrogate with no high one before it stands for no character.
              r = kRuneError;
            }
            AppendUTF8(out, r);
            break;
          }
          default:
            return InvalidChar(e, "in string escape code");
        }
        continue;
      }
      if (c < 0x80) {
        out->push_back(static_cast<char>(c));
        ++pos_;
        continue;
      }
      size_t len;
      char32_t r = DecodeRune(in_, pos_, &len);
      // Length 1 marks a bad byte. A genuine U+FFFD in the text has length 3 and is copied like
      // any other character.
      if (r == kRuneError && len == 1) {
        AppendUTF8(out, kRuneError);
      } else {
        out->append(in_.substr(pos_, len));
      }
      pos_ += len;
    }
  }

  base::Error Array(JsonValue* out) {
    ++pos_;
    out->kind = JsonValue::Kind::kArray;
    SkipSpace();
    if (AtEnd()) return UnexpectedEOF();
    // An empty array is accepted only here. In "[1,]" the bracket after the comma reaches Value,
    // which reports it as an invalid character.
    if (Peek() == ']') {
      ++pos_;
      return base::Error();
    }
    while (true) {
      SkipSpace();
      JsonValue item;
      if (auto err = Value(&item)) return err;
      out->items.push_back(std::move(item));
      SkipSpace();
      if (AtEnd()) return UnexpectedEOF();
      if (Peek() == ',') {
        ++pos_;
        continue;
      }
      if (Peek() == ']') {
        ++pos_;
        return base::Error();
      }
      return InvalidChar(Peek(), "after array element");
    }
  }

  base::Error Object(JsonValue* out) {
    ++pos_;
    out->kind = JsonValue::Kind::kObject;
    SkipSpace();
    if (AtEnd()) return UnexpectedEOF();
    if (Peek() == '}') {
      ++pos_;
      return base::Error();
    }
    while (true) {
      SkipSpace();
      if (AtEnd()) return UnexpectedEOF();
      // Also catches a trailing comma: in {"a":1,} the closing brace stands where a key must
      // begin.
      if (Peek() != '"') return InvalidChar(Peek(), "looking for beginning of object key string");
      std::string name;
      if (auto err = String(&name)) return err;
      SkipSpace();
      if (AtEnd()) return UnexpectedEOF();
      if (Peek() != ':') return InvalidChar(Peek(), "after object key");
      ++pos_;
      SkipSpace();
      JsonValue member;
      if (auto err = Value(&member)) return err;
      // Assignment lets a repeated name overwrite the earlier member, so the last value wins.
      out->members[name] = std::move(member);
      SkipSpace();
      if (AtEnd()) return UnexpectedEOF();
      if (Peek() == ',') {
        ++pos_;
        continue;
      }
      if (Peek() == '}') {
        ++pos_;
        return base::Error();
      }
      return InvalidChar(Peek(), "after object key:value pair");
    }
  }

  // Only a view, so the caller's text must outlive the parser.
  std::string_view in_;
  bool whole_;
  bool quote_chars_;
  size_t pos_ = 0;
};

// Appends s as a quoted JSON string, with invalid UTF-8 replaced, so the output is valid UTF-8
// whatever bytes s holds.
void EncodeString(std::string_view s, bool escape_html, std::string* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out->push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      bool html = c == '<' || c == '>' || c == '&';
      if (c >= 0x20 && c != '"' && c != '\\' && !(html && escape_html)) {
        out->push_back(static_cast<char>(c));
      } else if (c == '"' || c == '\\') {
        out->push_back('\\');
        out->push_back(static_cast<char>(c));
      } else if (c == '\n') {
        out->append("\\n");
      } else if (c == '\r') {
        out->append("\\r");
      } else if (c == '\t') {
        out->append("\\t");
      } else {
        // Go 1.19 writes every other control character, and the escaped
        // HTML characters, as \u00XX.
        out->append("\\u00");
        out->push_back(kHex[c >> 4]);
        out->push_back(kHex[c & 0xF]);
      }
      ++i;
      continue;
    }
    size_t len;
    char32_t r = DecodeRune(s, i, &len);
    if (r == kRuneError && len == 1) {
      out->append("\\ufffd");
    } else if (r == 0x2028 || r == 0x2029) {
      out->append(r == 0x2028 ? "\\u2028" : "\\u2029");
    } else {
      out->append(s.substr(i, len));
    }
    i += len;
  }
  out->push_back('"');
}

// Appends to out without clearing it, which lets nested values build up one string.
void Encode(const JsonValue& v, bool escape_html, std::string* out) {
  switch (v.kind) {
    case JsonValue::Kind::kNull:
      out->append("null");
      return;
    case JsonValue::Kind::kBool:
      out->append(v.boolean ? "true" : "false");
      return;
    case JsonValue::Kind::kNumber:
      out->append(v.text);
      return;
    case JsonValue::Kind::kString:
      EncodeString(v.text, escape_html, out);
      return;
    case JsonValue::Kind::kArray:
      out->push_back('[');
      for (size_t i = 0; i < v.items.size(); ++i) {
        if (i > 0) out->push_back(',');
        Encode(v.items[i], escape_html, out);
      }
      out->push_back(']');
      return;
    case JsonValue::Kind::kObject: {
      out->push_back('{');
      bool first = true;
      // Members are written in the container's own iteration order; nothing is sorted here.
      for (const auto& [name, member] : v.members) {
        if (!first) out->push_back(',');
        first = false;
        EncodeString(name, escape_html, out);
        out->push_back(':');
        Encode(member, escape_html, out);
      }
      out->push_back('}');
      return;
    }
  }
}

}  // namespace

const char* JsonValue::KindName() const {
  switch (kind) {
    case Kind::kNull:
      return "null";
    case Kind::kBool:
      return "bool";
    case Kind::kNumber:
      return "number";
    case Kind::kString:
      return "string";
    case Kind::kArray:
      return "array";
    case Kind::kObject:
      return "object";
  }
  // Reached only when kind holds none of the listed values.
  return "value";
}

base::Error DecodeFirst(std::string_view in, JsonValue* out, bool quote_chars) {
  *out = JsonValue();
  // The false selects Decoder behaviour: stop after one value and use its texts for a cut-off
  // input.
  return Parser(in, false, quote_chars).Top(out);
}

base::Error DecodeWhole(std::string_view in, JsonValue* out) {
  *out = JsonValue();
  return Parser(in, true, true).Top(out);
}

// The parsed value is thrown away; only whether Top returned an error matters.
bool ValidJson(std::string_view in) {
  JsonValue v;
  return !Parser(in, true, true).Top(&v);
}

std::string EncodeJson(const JsonValue& v, bool escape_html) {
  std::string out;
  Encode(v, escape_html, &out);
  return out;
}

}  // namespace norq::kv
