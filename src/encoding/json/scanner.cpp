/*
 * Checks JSON syntax one byte at a time with a state machine and a stack that has one entry per
 * open object or array. Validate and NextValue each drive a fresh Scanner: they count a byte, feed
 * it to Step, and finish with Eof if the input runs out first. Validate demands that the whole
 * input be one value, while NextValue stops where the first value ends. The first failure is kept
 * as a SyntaxError whose offset is the count at that moment, so counting has to come before
 * stepping.
 */
#include "encoding/json/scanner.h"

#include <vector>

#include "base/utf8.h"
#include "encoding/json/byte_scan.h"
#include "encoding/json/errors.h"

namespace norq::encoding::json {

namespace {

// What the scanner expects next. The four kInStringEscU states must stay adjacent and in this
// order, because Step moves through them by adding one to the number.
enum class St : uint8_t {
  kBeginValue,
  kBeginValueOrEmpty,
  kBeginStringOrEmpty,
  kBeginString,
  kEndValue,
  kEndTop,
  kInString,
  kInStringEsc,
  kInStringEscU1,
  kInStringEscU12,
  kInStringEscU123,
  kInStringEscU1234,
  kNeg,
  k1,
  k0,
  kDot,
  kDot0,
  kE,
  kESign,
  kE0,
  kT,
  kTr,
  kTru,
  kF,
  kFa,
  kFal,
  kFals,
  kN,
  kNu,
  kNul,
};

// What the innermost open bracket is in the middle of; this decides which byte may follow a
// finished value.
enum class Parse : uint8_t { kObjectKey, kObjectValue, kArrayValue };

// Holds the state of one pass over one document. There is no reset, so each document needs a new
// Scanner, and stepping must stop at the first false.
class Scanner {
 public:
  // Feeds one byte; false once an error is recorded.
  bool Step(unsigned char c);
  bool Eof();
  base::Error Err() const { return err_; }
  bool EndTop() const { return state_ == St::kEndTop; }
  bool InString() const { return state_ == St::kInString; }
  // The states in which another digit changes nothing, so a run of them can be skipped. k0 is left
  // out because a digit after a leading zero is an error that Step has to see.
  bool InDigits() const { return state_ == St::k1 || state_ == St::kDot0 || state_ == St::kE0; }
  // Advanced by the caller, not by Step, and it includes the byte being fed: in "[1,]" the error
  // at ']' reports offset 4.
  int64_t bytes = 0;

 private:
  bool Fail(unsigned char c, const char* context) {
    err_ =
        base::Error::From<SyntaxError>("invalid character " + QuoteChar(c) + " " + context, bytes);
    return false;
  }
  // The entry is pushed before the size is compared, so 10000 open brackets pass and the 10001st
  // fails.
  bool Push(unsigned char c, Parse p, St next) {
    stack_.push_back(p);
    if (stack_.size() > kMaxNestingDepth) return Fail(c, "exceeded max depth");
    state_ = next;
    return true;
  }
  bool BeginValue(unsigned char c);
  bool EndValue(unsigned char c);
  bool Literal(unsigned char c, char want, St next, const char* context) {
    if (c != want) return Fail(c, context);
    state_ = next;
    return true;
  }

  St state_ = St::kBeginValue;
  std::vector<Parse> stack_;
  base::Error err_;
};

// Leaves the state alone on whitespace, so any amount may precede a value. The first byte alone
// picks the kind of value.
bool Scanner::BeginValue(unsigned char c) {
  if (IsSpace(c)) return true;
  switch (c) {
    case '{':
      return Push(c, Parse::kObjectKey, St::kBeginStringOrEmpty);
    case '[':
      return Push(c, Parse::kArrayValue, St::kBeginValueOrEmpty);
    case '"':
      state_ = St::kInString;
      return true;
    case '-':
      state_ = St::kNeg;
      return true;
    case '0':
      state_ = St::k0;
      return true;
    case 't':
      state_ = St::kT;
      return true;
    case 'f':
      state_ = St::kF;
      return true;
    case 'n':
      state_ = St::kN;
      return true;
  }
  if (c >= '1' && c <= '9') {
    state_ = St::k1;
    return true;
  }
  return Fail(c, "looking for beginning of value");
}

// Takes the byte that follows a complete value. A number has no closing byte of its own, so in
// "[12,3]" it is the ',' that both ends 12 and is handled here as the separator. The closing
// bracket of an empty object or array also comes through here.
bool Scanner::EndValue(unsigned char c) {
  if (stack_.empty()) {
    // Set even when the byte is then refused: NextValue reads this state to tell a finished value
    // with something after it from a malformed one.
    state_ = St::kEndTop;
    if (!IsSpace(c)) return Fail(c, "after top-level value");
    return true;
  }
  if (IsSpace(c)) {
    state_ = St::kEndValue;
    return true;
  }
  switch (stack_.back()) {
    case Parse::kObjectKey:
      if (c == ':') {
        // The same stack entry switches between key and value for the life of the object, so depth
        // does not change at ':' or ','.
        stack_.back() = Parse::kObjectValue;
        state_ = St::kBeginValue;
        return true;
      }
      return Fail(c, "after object key");
    case Parse::kObjectValue:
      if (c == ',') {
        stack_.back() = Parse::kObjectKey;
        // Only a key may follow the comma, not '}', which is why {"a":1,} fails here while {}
        // passes.
        state_ = St::kBeginString;
        return true;
      }
      if (c == '}') {
        stack_.pop_back();
        state_ = St::kEndValue;
        if (stack_.empty()) state_ = St::kEndTop;
        return true;
      }
      return Fail(c, "after object key:value pair");
    case Parse::kArrayValue:
      if (c == ',') {
        // Not kBeginValueOrEmpty, so the ']' in "[1,]" is refused.
        state_ = St::kBeginValue;
        return true;
      }
      if (c == ']') {
        stack_.pop_back();
        state_ = St::kEndValue;
        // Closing the outermost bracket ends the document at once, with no further byte needed,
        // unlike a top-level number, string or literal.
        if (stack_.empty()) state_ = St::kEndTop;
        return true;
      }
      return Fail(c, "after array element");
  }
  return Fail(c, "");
}

bool Scanner::Step(unsigned char c) {
  switch (state_) {
    case St::kBeginValue:
      return BeginValue(c);
    case St::kBeginValueOrEmpty:
      if (IsSpace(c)) return true;
      if (c == ']') return EndValue(c);
      return BeginValue(c);
    case St::kBeginStringOrEmpty:
      if (IsSpace(c)) return true;
      if (c == '}') {
        // The entry still says a key is expected, and EndValue accepts '}' only after a value, so
        // it is switched first.
        stack_.back() = Parse::kObjectValue;
        return EndValue(c);
      }
      [[fallthrough]];
    case St::kBeginString:
      if (IsSpace(c)) return true;
      if (c == '"') {
        state_ = St::kInString;
        return true;
      }
      return Fail(c, "looking for beginning of object key string");
    case St::kEndValue:
      return EndValue(c);
    case St::kEndTop:
      if (!IsSpace(c)) return Fail(c, "after top-level value");
      return true;
    case St::kInString:
      if (c == '"') {
        // Keys and string values share this path; the stack entry then decides whether ':' or a
        // separator must follow.
        state_ = St::kEndValue;
        return true;
      }
      if (c == '\\') {
        state_ = St::kInStringEsc;
        return true;
      }
      if (c < 0x20) return Fail(c, "in string literal");
      return true;
    case St::kInStringEsc:
      switch (c) {
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
        case '\\':
        case '/':
        case '"':
          state_ = St::kInString;
          return true;
        case 'u':
          state_ = St::kInStringEscU1;
          return true;
      }
      return Fail(c, "in string escape code");
    case St::kInStringEscU1:
    case St::kInStringEscU12:
    case St::kInStringEscU123:
    case St::kInStringEscU1234:
      if (!IsHex(c)) return Fail(c, "in \\u hexadecimal character escape");
      // Each hex digit moves one state on, and the fourth returns to the string. Surrogate pairing
      // is not checked here.
      state_ = state_ == St::kInStringEscU1234 ? St::kInString : St(uint8_t(state_) + 1);
      return true;
    case St::kNeg:
      if (c == '0') {
        state_ = St::k0;
        return true;
      }
      if (c >= '1' && c <= '9') {
        state_ = St::k1;
        return true;
      }
      return Fail(c, "in numeric literal");
    case St::k1:
      if (c >= '0' && c <= '9') return true;
      // Once the digits stop, 12 and 0 may be followed by the same things: a fraction, an exponent
      // or the end of the value.
      [[fallthrough]];
    case St::k0:
      if (c == '.') {
        state_ = St::kDot;
        return true;
      }
      if (c == 'e' || c == 'E') {
        state_ = St::kE;
        return true;
      }
      // For "01" the '1' arrives here with an empty stack and fails as a character after the
      // top-level value.
      return EndValue(c);
    case St::kDot:
      if (c >= '0' && c <= '9') {
        state_ = St::kDot0;
        return true;
      }
      return Fail(c, "after decimal point in numeric literal");
    case St::kDot0:
      if (c >= '0' && c <= '9') return true;
      if (c == 'e' || c == 'E') {
        state_ = St::kE;
        return true;
      }
      return EndValue(c);
    case St::kE:
      if (c == '+' || c == '-') {
        state_ = St::kESign;
        return true;
      }
      [[fallthrough]];
    case St::kESign:
      if (c >= '0' && c <= '9') {
        state_ = St::kE0;
        return true;
      }
      return Fail(c, "in exponent of numeric literal");
    case St::kE0:
      if (c >= '0' && c <= '9') return true;
      return EndValue(c);
    case St::kT:
      return Literal(c, 'r', St::kTr, "in literal true (expecting 'r')");
    case St::kTr:
      return Literal(c, 'u', St::kTru, "in literal true (expecting 'u')");
    case St::kTru:
      return Literal(c, 'e', St::kEndValue, "in literal true (expecting 'e')");
    case St::kF:
      return Literal(c, 'a', St::kFa, "in literal false (expecting 'a')");
    case St::kFa:
      return Literal(c, 'l', St::kFal, "in literal false (expecting 'l')");
    case St::kFal:
      return Literal(c, 's', St::kFals, "in literal false (expecting 's')");
    case St::kFals:
      return Literal(c, 'e', St::kEndValue, "in literal false (expecting 'e')");
    case St::kN:
      return Literal(c, 'u', St::kNu, "in literal null (expecting 'u')");
    case St::kNu:
      return Literal(c, 'l', St::kNul, "in literal null (expecting 'l')");
    case St::kNul:
      return Literal(c, 'l', St::kEndValue, "in literal null (expecting 'l')");
  }
  return false;
}

// Go's eof: a trailing space settles a pending number or literal, and its
// complaint, if any, is the error reported.
bool Scanner::Eof() {
  if (err_) return false;
  if (state_ == St::kEndTop) return true;
  // With "12" the space ends the number and reaches kEndTop. With "[1" it leaves the array open,
  // giving the unexpected end below, while "tru" fails inside Step. The space is not counted in
  // bytes.
  if (!Step(' ')) return false;
  if (state_ == St::kEndTop) return true;
  err_ = base::Error::From<SyntaxError>("unexpected end of JSON input", bytes);
  return false;
}

}  // namespace

// The byte is read as a code point, not as part of a UTF-8 sequence, so 0xe9 is shown as 'é' even
// when it came from the middle of a longer character.
std::string QuoteChar(unsigned char c) {
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  // strconv.Quote of the one-rune string string(rune(c)), inside single quotes.
  std::string s = "'";
  if (c >= 0x20 && c < 0x7f) {
    if (c == '\\')
      s += "\\\\";
    else
      s.push_back(char(c));
  } else if (c == '\a') {
    s += "\\a";
  } else if (c == '\b') {
    s += "\\b";
  } else if (c == '\f') {
    s += "\\f";
  } else if (c == '\n') {
    s += "\\n";
  } else if (c == '\r') {
    s += "\\r";
  } else if (c == '\t') {
    s += "\\t";
  } else if (c == '\v') {
    s += "\\v";
  } else if (c < 0x20 || c == 0x7f) {
    static const char* hex = "0123456789abcdef";
    s += "\\x";
    // High half first, then low: 0x1f gives '1' and 'f', so \x1f.
    s.push_back(hex[c >> 4]);
    s.push_back(hex[c & 15]);
  } else if (c >= 0x80 && c < 0xa0) {
    static const char* hex = "0123456789abcdef";
    s += "\\u00";
    s.push_back(hex[c >> 4]);
    s.push_back(hex[c & 15]);
  } else if (c == 0xad) {
    s += "\\u00ad";  // soft hyphen: not printable in Go's tables
  } else {
    base::utf8::AppendRune(&s, c);
  }
  s += "'";
  return s;
}

base::Error Validate(std::string_view data) {
  Scanner s;
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  size_t n = data.size();
  for (size_t i = 0; i < n; ++i) {
    if (s.InString()) {
      // Plain string bytes change no state; skip them in one go.
      size_t j = i;
      while (j < n && p[j] >= 0x20 && p[j] != '"' && p[j] != '\\') ++j;
      // Skipped bytes are still counted, so a later error has the same offset as if each had been
      // stepped.
      s.bytes += int64_t(j - i);
      i = j;
      // If the run reached the end there is no byte left to step, and Eof settles the state;
      // otherwise p[i] is the byte that stopped the run.
      if (i >= n) break;
    } else if (s.InDigits()) {
      size_t j = i;
      while (j < n && p[j] >= '0' && p[j] <= '9') ++j;
      s.bytes += int64_t(j - i);
      i = j;
      if (i >= n) break;
    }
    ++s.bytes;
    if (!s.Step(p[i])) return s.Err();
  }
  if (!s.Eof()) return s.Err();
  return base::Error();
}

base::Error NextValue(std::string_view data, size_t* length, bool* truncated) {
  Scanner s;
  *truncated = false;
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  size_t n = data.size();
  bool started = false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = p[i];
    bool space = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    // A value ends where the scanner reaches the top level again; a number
    // ends only at the byte after it, which belongs to what follows.
    if (started && s.EndTop()) {
      *length = i;
      return base::Error();
    }
    ++s.bytes;
    // In 3"x" the quote fails, but only after EndValue has set kEndTop, so the length is 1 and the
    // recorded error is dropped. In "3 4" the space is accepted as part of the first value's
    // length, which is 2.
    if (!s.Step(c)) {
      // The byte after a finished top-level value belongs to the next one.
      if (started && s.EndTop()) {
        *length = i;
        return base::Error();
      }
      return s.Err();
    }
    if (!space) started = true;
  }
  // Input that is blank, or that Eof refuses, counts as truncated and not as an error, since more
  // bytes could complete it: "-" ends up there, while "12" is settled by Eof with length 2.
  if (started && (s.EndTop() || s.Eof())) {
    *length = n;
    return base::Error();
  }
  *truncated = true;
  *length = n;
  return base::Error();
}

bool Valid(std::string_view data) { return !Validate(data); }

}  // namespace norq::encoding::json
