/*
 * Turns a plain regular expression into bit masks and runs them over UTF-8 text, one bit per
 * pattern position. Parser reads the pattern into a list of atoms, each a character set with a
 * repeat range, and refuses whatever it can't express; Compile then unrolls the atoms into
 * numbered positions and fills the masks. Match keeps the set of reached positions in one 64-bit
 * word, advances it with Step for each character and widens it with Close wherever optional
 * positions can be skipped. Close relies on the run masks that Compile derives last, once every
 * position is known.
 */
#include "openapi3/jsonschema/simple_pattern.h"

#include <algorithm>
#include <bitset>
#include <cctype>
#include <vector>

namespace norq::openapi3::jsonschema {

namespace {

// Bit 0 is the start state, so a 64-bit word leaves 63 bits for positions.
constexpr int kMaxPositions = 63;

// Which non-ASCII code points a class holds. ECMA-262's \s holds a few
// non-ASCII spaces; \S, \W, \D, "." and negated classes hold the rest.
enum class Wide { kNone, kSpaces, kAllButSpaces, kAll };

Wide Union(Wide a, Wide b) {
  if (a == b || b == Wide::kNone) return a;
  if (a == Wide::kNone) return b;
  // Here the two differ and neither is kNone: either one is kAll already, or they are the two
  // halves kSpaces and kAllButSpaces. The result is everything in both cases.
  return Wide::kAll;
}

Wide Complement(Wide a) {
  switch (a) {
    case Wide::kNone:
      return Wide::kAll;
    case Wide::kSpaces:
      return Wide::kAllButSpaces;
    case Wide::kAllButSpaces:
      return Wide::kSpaces;
    case Wide::kAll:
      break;
  }
  return Wide::kNone;
}

struct CharSet {
  std::bitset<128> ascii;
  // Set only while a class is being parsed; ParseClass folds it into ascii and wide and clears it
  // again.
  bool negated = false;
  Wide wide = Wide::kNone;
  // "." excludes the line terminators U+2028 and U+2029.
  bool dot = false;
};

bool IsEcmaSpace(uint32_t cp) {
  return cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 ||
         cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

void AddSpaces(CharSet* s) {
  for (char c : {'\t', '\n', '\v', '\f', '\r', ' '}) s->ascii.set(static_cast<size_t>(c));
}

void AddDigits(CharSet* s) {
  for (char c = '0'; c <= '9'; ++c) s->ascii.set(static_cast<size_t>(c));
}

void AddWord(CharSet* s) {
  for (size_t c = 0; c < 128; ++c) {
    if (std::isalnum(static_cast<int>(c)) || c == '_') s->ascii.set(c);
  }
}

// Adds the class escape \x (d, w, s and their complements); false for any
// other letter.
bool AddClassEscape(char e, CharSet* s) {
  // The complements are built in a set of their own, because s may already hold other members:
  // inverting s itself for [5\D] would drop the 5.
  CharSet t;
  switch (e) {
    case 'd':
      AddDigits(s);
      return true;
    case 'w':
      AddWord(s);
      return true;
    case 's':
      AddSpaces(s);
      s->wide = Union(s->wide, Wide::kSpaces);
      return true;
    case 'D':
      AddDigits(&t);
      s->ascii |= ~t.ascii;
      s->wide = Wide::kAll;
      return true;
    case 'W':
      AddWord(&t);
      s->ascii |= ~t.ascii;
      s->wide = Wide::kAll;
      return true;
    case 'S':
      AddSpaces(&t);
      s->ascii |= ~t.ascii;
      s->wide = Union(s->wide, Wide::kAllButSpaces);
      return true;
    default:
      return false;
  }
}

// A single escaped character that stands for itself or a control code.
bool EscapedChar(char e, char* out) {
  switch (e) {
    case 't':
      return *out = '\t', true;
    case 'n':
      return *out = '\n', true;
    case 'r':
      return *out = '\r', true;
    case 'f':
      return *out = '\f', true;
    case 'v':
      return *out = '\v', true;
    default:
      break;
  }
  if (static_cast<unsigned char>(e) < 0x80 && !std::isalnum(static_cast<unsigned char>(e))) {
    return *out = e, true;
  }
  return false;
}

struct Atom {
  CharSet set;
  int min = 1;
  int max = 1;  // -1: unbounded
};

class Parser {
 public:
  explicit Parser(std::string_view p) : p_(p) {}

  bool Run(std::vector<Atom>* atoms, bool* start, bool* end) {
    if (i_ < p_.size() && p_[i_] == '^') {
      *start = true;
      ++i_;
    }
    while (i_ < p_.size()) {
      // Only a final '$' is an anchor; ParseAtom refuses it elsewhere. An escaped one never gets
      // here, since ParseAtom consumes the backslash and the '$' together.
      if (p_[i_] == '$' && i_ + 1 == p_.size()) {
        *end = true;
        ++i_;
        break;
      }
      Atom a;
      // A doubled quantifier such as "a+*" fails on the next round, when ParseAtom meets the '*'.
      if (!ParseAtom(&a.set) || !ParseQuantifier(&a)) return false;
      atoms->push_back(a);
    }
    return true;
  }

 private:
  bool ParseAtom(CharSet* s) {
    char c = p_[i_];
    if (static_cast<unsigned char>(c) >= 0x80) return false;
    switch (c) {
      case '(':
      case ')':
      case '|':
      case '^':
      case '$':
      case '*':
      case '+':
      case '?':
      case '{':
      case '}':
      case ']':
        return false;
      case '.':
        ++i_;
        for (size_t b = 0; b < 128; ++b) {
          if (b != '\n' && b != '\r') s->ascii.set(b);
        }
        s->wide = Wide::kAll;
        s->dot = true;
        return true;
      case '[':
        return ParseClass(s);
      case '\\': {
        if (i_ + 1 >= p_.size()) return false;
        char e = p_[i_ + 1];
        i_ += 2;
        if (AddClassEscape(e, s)) return true;
        char lit;
        if (!EscapedChar(e, &lit)) return false;
        s->ascii.set(static_cast<unsigned char>(lit));
        return true;
      }
      default:
        s->ascii.set(static_cast<unsigned char>(c));
        ++i_;
        return true;
    }
  }

  // One class member: a character, an escape or the bound of a range.
  bool ClassChar(char* out, CharSet* s, bool* was_class) {
    *was_class = false;
    char c = p_[i_];
    if (static_cast<unsigned char>(c) >= 0x80) return false;
    if (c != '\\') {
      // A bare '[' inside a class is refused; the escaped form goes through EscapedChar.
      if (c == '[') return false;
      *out = c;
      ++i_;
      return true;
    }
    if (i_ + 1 >= p_.size()) return false;
    char e = p_[i_ + 1];
    i_ += 2;
    // The escape's members are already merged into s, so out stays unset and the caller must look
    // at was_class first.
    if (AddClassEscape(e, s)) return *was_class = true, true;
    // Inside a class \b is a backspace; outside it is a word boundary, which ParseAtom refuses.
    if (e == 'b') return *out = '\b', true;
    return EscapedChar(e, out);
  }

  bool ParseClass(CharSet* s) {
    ++i_;
    if (i_ < p_.size() && p_[i_] == '^') {
      s->negated = true;
      ++i_;
    }
    // Refuses both "[]" and "[^]".
    if (i_ < p_.size() && p_[i_] == ']') return false;
    while (i_ < p_.size() && p_[i_] != ']') {
      char lo;
      bool was_class;
      if (!ClassChar(&lo, s, &was_class)) return false;
      if (was_class) continue;
      // A '-' right before the closing bracket is no range: in [a-z0-9-] it is read as a literal
      // on the next round.
      if (i_ + 1 < p_.size() && p_[i_] == '-' && p_[i_ + 1] != ']') {
        ++i_;
        char hi;
        if (!ClassChar(&hi, s, &was_class) || was_class || hi < lo) return false;
        // The counter is an int because hi can be 0x7F, the largest value of a signed char.
        for (int b = lo; b <= hi; ++b) s->ascii.set(static_cast<size_t>(b));
      } else {
        s->ascii.set(static_cast<unsigned char>(lo));
      }
    }
    if (i_ >= p_.size()) return false;
    ++i_;
    // Negation comes after all members are united. For [^\S], s first holds the ASCII non-spaces
    // and kAllButSpaces; inverting gives the ASCII spaces and kSpaces.
    if (s->negated) {
      s->ascii = ~s->ascii;
      s->wide = Complement(s->wide);
      s->negated = false;
    }
    return true;
  }

  bool Number(int* out) {
    size_t start = i_;
    int v = 0;
    while (i_ < p_.size() && std::isdigit(static_cast<unsigned char>(p_[i_]))) {
      v = v * 10 + (p_[i_] - '0');
      // Checking after each digit keeps v at 639 or less, so a long digit string can't overflow.
      if (v > kMaxPositions) return false;
      ++i_;
    }
    *out = v;
    // False without a single digit, which refuses "{,3}".
    return i_ > start;
  }

  // Leaves the atom's 1..1 range alone when no quantifier follows. "{2}" gives 2..2, "{2,}" gives
  // 2 and -1, "{2,4}" gives 2..4.
  bool ParseQuantifier(Atom* a) {
    if (i_ >= p_.size()) return true;
    char c = p_[i_];
    if (c == '*' || c == '+' || c == '?') {
      a->min = c == '+' ? 1 : 0;
      a->max = c == '?' ? 1 : -1;
      ++i_;
    } else if (c == '{') {
      ++i_;
      if (!Number(&a->min)) return false;
      a->max = a->min;
      if (i_ < p_.size() && p_[i_] == ',') {
        ++i_;
        a->max = -1;
        if (i_ < p_.size() && p_[i_] != '}' && !Number(&a->max)) return false;
      }
      if (i_ >= p_.size() || p_[i_] != '}') return false;
      ++i_;
      if (a->max >= 0 && a->max < a->min) return false;
    } else {
      return true;
    }
    // Lazy quantifiers match the same texts but are left to RE2 all the same.
    return i_ >= p_.size() || p_[i_] != '?';
  }

  std::string_view p_;
  // The next unread character; every helper leaves it just past what it consumed.
  size_t i_ = 0;
};

}  // namespace

std::optional<SimplePattern> SimplePattern::Compile(std::string_view pattern) {
  std::vector<Atom> atoms;
  bool start = false, end = false;
  if (!Parser(pattern).Run(&atoms, &start, &end)) return std::nullopt;
  SimplePattern sp;
  sp.anchored_start_ = start;
  sp.anchored_end_ = end;
  int pos = 0;
  auto add = [&](const CharSet& s, bool optional, bool loop) {
    // Incremented before use, so the first position gets bit 1 and bit 0 stays the start state.
    ++pos;
    uint64_t bit = uint64_t{1} << pos;
    for (size_t b = 0; b < 128; ++b) {
      if (s.ascii.test(b)) sp.ascii_[b] |= bit;
    }
    if (s.wide == Wide::kAll) sp.wide_all_ |= bit;
    if (s.wide == Wide::kSpaces) sp.wide_spaces_ |= bit;
    if (s.wide == Wide::kAllButSpaces) sp.wide_non_spaces_ |= bit;
    if (s.dot) sp.no_line_end_ |= bit;
    if (optional) sp.optional_ |= bit;
    if (loop) sp.loop_ |= bit;
  };
  for (const Atom& a : atoms) {
    // An atom becomes one position per possible repeat. "{1,3}" gives three copies with the second
    // and third optional; "{2,}" gives two with a loop on the second; "*" gives one that is both
    // optional and looping; "{0}" gives none.
    int copies = a.max < 0 ? std::max(a.min, 1) : a.max;
    // Tested before any copy is added, so the shift in add stays below 64.
    if (pos + copies > kMaxPositions) return std::nullopt;
    for (int k = 0; k < copies; ++k) {
      bool last = k == copies - 1;
      add(a.set, k >= a.min, a.max < 0 && last);
    }
  }
  // One accept bit is enough even when the pattern ends in optional positions: for "ab?" it is bit
  // 2, and after "a" Close carries bit 1 up to it. An empty pattern accepts in bit 0.
  sp.accept_ = uint64_t{1} << pos;
  // Each maximal run of optional positions, with the position before it.
  for (int q = 1; q <= pos; ++q) {
    // Goes on only when q is the last position of a run.
    if (!(sp.optional_ >> q & 1) || (q < pos && (sp.optional_ >> (q + 1) & 1))) continue;
    int p = q;
    while (p > 1 && (sp.optional_ >> (p - 1) & 1)) --p;
    // Steps to the position before the run, which is the start state when the pattern opens with
    // an optional atom. That position is not optional itself, so runs never share a bit, as the
    // subtraction in Close needs.
    --p;
    for (int k = p; k <= q; ++k) sp.runs_ |= uint64_t{1} << k;
    sp.run_low_ |= uint64_t{1} << p;
    sp.run_high_ |= uint64_t{1} << q;
  }
  return sp;
}

uint64_t SimplePattern::Close(uint64_t d) const {
  // Optional positions may be skipped: in each run of them (with the
  // position before it), everything above the lowest reached position is
  // reached too. With the run's top bit set, subtracting its bottom bit
  // flips exactly the bits from the bottom up to the lowest reached one,
  // for all runs at once.
  uint64_t x = (d & runs_) | run_high_;
  uint64_t below = (x - run_low_) ^ x;
  return d | (runs_ & ~below);
}

uint64_t SimplePattern::Step(uint64_t d, uint64_t chars) const {
  // A reached position hands over to the next one if that one's class holds the character; a
  // looping position also keeps itself.
  return ((d << 1) & chars) | (d & loop_ & chars);
}

uint64_t SimplePattern::NonASCII(uint32_t cp) const {
  uint64_t m = wide_all_ | (IsEcmaSpace(cp) ? wide_spaces_ : wide_non_spaces_);
  // Both code points count as white space, so \s and [\s\S] keep them; only the positions of "."
  // are taken out.
  if (cp == 0x2028 || cp == 0x2029) m &= ~no_line_end_;
  return m;
}

bool SimplePattern::Match(std::string_view text) const {
  // Closing the start state up front lets leading optional positions be skipped before any text is
  // read.
  uint64_t d = Close(1);
  size_t i = 0;
  const size_t n = text.size();
  if (anchored_start_ && anchored_end_) {
    // The common ^...$ form over ASCII: no restarts, no early accept.
    for (; i < n; ++i) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      // Leaves i on the non-ASCII byte and d as it is, so the general loop below picks up from
      // this point.
      if (c >= 0x80) break;
      d = Step(d, ascii_[c]);
      if (runs_) d = Close(d);
      if (d == 0) return false;
    }
    if (i == n) return (d & accept_) != 0;
  }
  // The pattern can match the empty string, and without an end anchor that is a match at the start
  // of any text.
  if (d & accept_ && !anchored_end_) return true;
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    uint64_t chars;
    if (c < 0x80) {
      chars = ascii_[c];
      ++i;
    } else {
      uint32_t cp = 0xFFFD;
      // A stray continuation byte, or a sequence cut off by the end of the text, advances by one
      // byte and counts as U+FFFD.
      int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      if (len > 1 && i + static_cast<size_t>(len) <= n) {
        // Keeps the payload bits of the lead byte: 5, 4 or 3 for lengths 2, 3 and 4. C2 A0 gives
        // 2, then 2 << 6 | 0x20 = 0xA0.
        cp = c & (0x3F >> (len - 1));
        for (int k = 1; k < len; ++k)
          cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
      } else {
        len = 1;
      }
      i += static_cast<size_t>(len);
      chars = NonASCII(cp);
    }
    d = Step(d, chars);
    // Without a start anchor a match may begin after any character. This must precede Close, so
    // that leading optional positions are reached from the new start too.
    if (!anchored_start_) d |= 1;
    d = Close(d);
    if ((d & accept_) && !anchored_end_) return true;
    // No position is alive and none can come back; only a start-anchored pattern gets here, as the
    // restart keeps bit 0 set.
    if (d == 0) return false;
  }
  return (d & accept_) != 0;
}

}  // namespace norq::openapi3::jsonschema
