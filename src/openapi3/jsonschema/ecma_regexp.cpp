/*
 * Runs ECMA-262 patterns on RE2 by rewriting the syntax that the two read differently. Compile
 * first offers the pattern to SimplePattern; if that declines, Translator rewrites it and an RE2
 * is built from the result, and Match uses whichever form was kept. Translator makes one pass from
 * left to right: Run picks a handler by the character at i_, and the handler appends to out_ and
 * advances i_ before control returns to the loop. Constructs that RE2 lacks, such as look-ahead
 * and back-references, end the pass with an error.
 */
#include "openapi3/jsonschema/ecma_regexp.h"

#include <re2/re2.h>

#include <cctype>
#include <cstdio>
#include <map>

#include "base/gofmt.h"

namespace norq::openapi3::jsonschema {

namespace {

// ECMA-262 WhiteSpace and LineTerminator, the members of \s.
constexpr std::string_view kSpaceMembers =
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}"
    "\\x{205F}\\x{3000}\\x{FEFF}";
// RE2's own dot excludes only \n by default, while ECMA-262's dot excludes all four line
// terminators, so the class is spelled out.
constexpr std::string_view kDot = "[^\\n\\r\\x{2028}\\x{2029}]";

// Long general-category names that ECMA-262 accepts and RE2 spells short.
const std::map<std::string_view, std::string_view>& CategoryNames() {
  static const std::map<std::string_view, std::string_view> m = {
      {"Letter", "L"},
      {"Cased_Letter", "L"},
      {"Uppercase_Letter", "Lu"},
      {"Lowercase_Letter", "Ll"},
      {"Titlecase_Letter", "Lt"},
      {"Modifier_Letter", "Lm"},
      {"Other_Letter", "Lo"},
      {"Mark", "M"},
      {"Nonspacing_Mark", "Mn"},
      {"Spacing_Mark", "Mc"},
      {"Enclosing_Mark", "Me"},
      {"Number", "N"},
      {"Decimal_Number", "Nd"},
      {"digit", "Nd"},
      {"Letter_Number", "Nl"},
      {"Other_Number", "No"},
      {"Punctuation", "P"},
      {"punct", "P"},
      {"Connector_Punctuation", "Pc"},
      {"Dash_Punctuation", "Pd"},
      {"Open_Punctuation", "Ps"},
      {"Close_Punctuation", "Pe"},
      {"Initial_Punctuation", "Pi"},
      {"Final_Punctuation", "Pf"},
      {"Other_Punctuation", "Po"},
      {"Symbol", "S"},
      {"Math_Symbol", "Sm"},
      {"Currency_Symbol", "Sc"},
      {"Modifier_Symbol", "Sk"},
      {"Other_Symbol", "So"},
      {"Separator", "Z"},
      {"Space_Separator", "Zs"},
      {"Line_Separator", "Zl"},
      {"Paragraph_Separator", "Zp"},
      {"Other", "C"},
      {"Control", "Cc"},
      {"cntrl", "Cc"},
      {"Format", "Cf"},
      {"Surrogate", "Cs"},
      {"Private_Use", "Co"},
      {"Unassigned", "Cn"},
  };
  return m;
}

// Returns -1 for a character that is not a hex digit; callers must test for it before using the
// value.
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The braces end the number, so a digit that follows in the pattern is not read as part of it:
// \x41 before a 2 becomes \x{41}2.
std::string CodePoint(uint32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\x{%X}", cp);
  return buf;
}

// Good for one Run, which moves out_ away and leaves i_ at the end. It keeps only a view of the
// pattern, whose text must outlive it.
class Translator {
 public:
  explicit Translator(std::string_view p) : p_(p) {}

  base::Error Run(std::string* out) {
    while (i_ < p_.size()) {
      char c = p_[i_];
      if (c == '\\') {
        if (auto err = Escape(false)) return err;
      } else if (c == '[') {
        if (auto err = Class()) return err;
      } else if (c == '(') {
        if (auto err = Group()) return err;
      } else if (c == '.') {
        out_ += kDot;
        ++i_;
      } else {
        // Literals, quantifiers and anchors pass through unchanged. Copying byte by byte keeps
        // UTF-8 sequences intact, since their bytes never equal the ASCII characters tested above.
        out_ += c;
        ++i_;
      }
    }
    *out = std::move(out_);
    return {};
  }

 private:
  base::Error Unsupported(std::string_view what) {
    return base::Errorf("jsonschema: pattern %q uses %s, which RE2 cannot express", p_, what);
  }

  // Reads \uXXXX (i_ at the 'u'); joins a surrogate pair.
  bool Unicode4(uint32_t* cp) {
    if (i_ + 4 >= p_.size()) return false;
    uint32_t v = 0;
    for (size_t k = 1; k <= 4; ++k) {
      int h = Hex(p_[i_ + k]);
      if (h < 0) return false;
      v = v * 16 + static_cast<uint32_t>(h);
    }
    i_ += 5;
    if (v >= 0xD800 && v <= 0xDBFF && i_ + 5 < p_.size() && p_.substr(i_, 2) == "\\u") {
      uint32_t lo = 0;
      bool ok = true;
      for (size_t k = 2; k <= 5 && ok; ++k) {
        int h = Hex(p_[i_ + k]);
        ok = h >= 0;
        lo = lo * 16 + static_cast<uint32_t>(h < 0 ? 0 : h);
      }
      if (ok && lo >= 0xDC00 && lo <= 0xDFFF) {
        i_ += 6;
        v = 0x10000 + ((v - 0xD800) << 10) + (lo - 0xDC00);
      }
    }
    *cp = v;
    return true;
  }

  base::Error Property(bool negated, bool in_class) {
    // i_ at 'p' or 'P'.
    if (i_ + 1 >= p_.size() || p_[i_ + 1] != '{') return Unsupported("an incomplete \\p");
    size_t close = p_.find('}', i_ + 2);
    if (close == std::string_view::npos) return Unsupported("an incomplete \\p");
    std::string_view name = p_.substr(i_ + 2, close - i_ - 2);
    i_ = close + 1;
    // The key is checked and then dropped, because RE2 takes the bare value: \p{Script=Greek}
    // becomes \p{Greek}, and \p{gc=Uppercase_Letter} becomes \p{Lu}. A name missing from the table
    // is passed on as it stands, leaving RE2 to accept or reject it.
    if (size_t eq = name.find('='); eq != std::string_view::npos) {
      std::string_view key = name.substr(0, eq);
      name = name.substr(eq + 1);
      if (key != "Script" && key != "sc" && key != "Script_Extensions" && key != "scx" &&
          key != "General_Category" && key != "gc") {
        return Unsupported("an unknown Unicode property");
      }
    }
    auto it = CategoryNames().find(name);
    std::string_view rname = it != CategoryNames().end() ? it->second : name;
    if (rname == "Any") {
      out_ += negated ? (in_class ? "" : "[^\\x{0}-\\x{10FFFF}]")
                      : (in_class ? "\\x{0}-\\x{10FFFF}" : "[\\x{0}-\\x{10FFFF}]");
      return {};
    }
    out_ += negated ? "\\P{" : "\\p{";
    out_ += rname;
    out_ += '}';
    return {};
  }

  // Expects i_ at the backslash. in_class selects the output form, because a set written inside a
  // class must come without its own brackets.
  base::Error Escape(bool in_class) {
    if (i_ + 1 >= p_.size()) return Unsupported("a trailing backslash");
    char c = p_[i_ + 1];
    switch (c) {
      case 'd':
      case 'D':
      case 'w':
      case 'W':
      case 't':
      case 'n':
      case 'r':
      case 'f':
      case 'v':
        out_ += '\\';
        out_ += c;
        i_ += 2;
        return {};
      case 'b':
      case 'B':
        // \b means backspace inside a class and a word boundary outside it.
        if (in_class) {
          if (c == 'B') return Unsupported("\\B in a class");
          out_ += "\\x{8}";
        } else {
          out_ += '\\';
          out_ += c;
        }
        i_ += 2;
        return {};
      case 's':
        // RE2's \s covers only a few ASCII spaces, so the full member list is written instead;
        // inside a class it joins the members already there.
        if (!in_class) out_ += '[';
        out_ += kSpaceMembers;
        if (!in_class) out_ += ']';
        i_ += 2;
        return {};
      case 'S':
        // Inside a class RE2 offers only its ASCII \S; the difference is the
        // Unicode spaces, which then count as non-space.
        if (in_class) {
          out_ += "\\S";
        } else {
          out_ += "[^";
          out_ += kSpaceMembers;
          out_ += ']';
        }
        i_ += 2;
        return {};
      case 'u': {
        ++i_;
        if (i_ + 1 < p_.size() && p_[i_ + 1] == '{') {
          size_t close = p_.find('}', i_ + 2);
          if (close == std::string_view::npos) return Unsupported("an incomplete \\u{");
          uint32_t v = 0;
          for (size_t k = i_ + 2; k < close; ++k) {
            int h = Hex(p_[k]);
            // Testing v before each shift keeps it from wrapping, however many digits the braces
            // hold.
            if (h < 0 || v > 0x10FFFF) return Unsupported("a malformed \\u{");
            v = v * 16 + static_cast<uint32_t>(h);
          }
          out_ += CodePoint(v);
          i_ = close + 1;
          return {};
        }
        uint32_t cp;
        if (!Unicode4(&cp)) return Unsupported("a malformed \\u escape");
        out_ += CodePoint(cp);
        return {};
      }
      case 'x': {
        if (i_ + 3 >= p_.size()) {
          return Unsupported("a malformed \\x escape");
        }
        int hi = Hex(p_[i_ + 2]), lo = Hex(p_[i_ + 3]);
        if (hi < 0 || lo < 0) return Unsupported("a malformed \\x escape");
        out_ += CodePoint(static_cast<uint32_t>(hi * 16 + lo));
        i_ += 4;
        return {};
      }
      case 'c': {
        if (i_ + 2 >= p_.size() || !std::isalpha(static_cast<unsigned char>(p_[i_ + 2]))) {
          return Unsupported("a malformed \\c escape");
        }
        // The remainder gives upper and lower case the same control character: J is 74 and j is
        // 106, and both leave 10, a line feed.
        out_ += CodePoint(static_cast<uint32_t>(p_[i_ + 2]) % 32);
        i_ += 3;
        return {};
      }
      case '0':
        // \0 stands for NUL only when no digit follows; \01 would be an octal escape and is
        // refused.
        if (i_ + 2 < p_.size() && std::isdigit(static_cast<unsigned char>(p_[i_ + 2]))) {
          return Unsupported("an octal escape");
        }
        out_ += "\\x{0}";
        i_ += 2;
        return {};
      case 'p':
      case 'P':
        ++i_;
        return Property(c == 'P', in_class);
      case 'k':
        return Unsupported("a named back-reference");
      default:
        break;
    }
    // Tested before the general alphanumeric case, which would also catch digits, so that the
    // message names the back-reference. \0 has already been handled.
    if (std::isdigit(static_cast<unsigned char>(c))) return Unsupported("a back-reference");
    if (std::isalnum(static_cast<unsigned char>(c))) {
      return Unsupported(std::string("the escape \\") + c);
    }
    // An escaped punctuation or non-ASCII character stands for itself.
    if (static_cast<unsigned char>(c) < 0x80) {
      out_ += '\\';
      out_ += c;
      i_ += 2;
    } else {
      // Only the backslash is dropped; the calling loop then copies the character's bytes.
      ++i_;
    }
    return {};
  }

  base::Error Class() {
    ++i_;
    bool negated = false;
    if (i_ < p_.size() && p_[i_] == '^') {
      negated = true;
      ++i_;
    }
    // Must come before the member loop: RE2 would take a ] in first place as a literal member,
    // whereas ECMA-262 closes the class there.
    if (i_ < p_.size() && p_[i_] == ']') {
      // ECMA-262's [] matches nothing and [^] any character.
      out_ += negated ? "[\\x{0}-\\x{10FFFF}]" : "[^\\x{0}-\\x{10FFFF}]";
      ++i_;
      return {};
    }
    out_ += negated ? "[^" : "[";
    while (i_ < p_.size() && p_[i_] != ']') {
      char c = p_[i_];
      if (c == '\\') {
        if (auto err = Escape(true)) return err;
      } else if (c == '[') {
        // An unescaped [ is an ordinary member in ECMA-262, but RE2 would read [: as the start of
        // a POSIX class name.
        out_ += "\\[";
        ++i_;
      } else {
        out_ += c;
        ++i_;
      }
    }
    if (i_ >= p_.size()) return Unsupported("an unterminated class");
    out_ += ']';
    ++i_;
    return {};
  }

  base::Error Group() {
    std::string_view rest = p_.substr(i_);
    if (rest.substr(0, 3) == "(?=" || rest.substr(0, 3) == "(?!") {
      return Unsupported("a look-ahead");
    }
    // Must precede the named-group test, since a look-behind also begins with (?< and would
    // otherwise be rewritten as a group name.
    if (rest.substr(0, 4) == "(?<=" || rest.substr(0, 4) == "(?<!") {
      return Unsupported("a look-behind");
    }
    if (rest.substr(0, 3) == "(?<") {
      out_ += "(?P<";
      i_ += 3;
      return {};
    }
    // Only the parenthesis is consumed, so for (?:a) the loop in Run copies the remaining ?:a) as
    // plain characters.
    out_ += '(';
    ++i_;
    return {};
  }

  std::string_view p_;
  size_t i_ = 0;
  std::string out_;
};

}  // namespace

base::Error EcmaRegexp::Translate(std::string_view pattern, std::string* out) {
  return Translator(pattern).Run(out);
}

// Returns null and sets err when translation fails or RE2 rejects the result; on success err is
// left alone. Both messages quote the caller's pattern, not the translated text.
std::shared_ptr<const EcmaRegexp> EcmaRegexp::Compile(std::string_view pattern, base::Error* err) {
  if (auto simple = SimplePattern::Compile(pattern)) {
    return std::make_shared<const EcmaRegexp>(std::move(*simple));
  }
  std::string translated;
  if (auto e = Translate(pattern, &translated)) {
    *err = e;
    return nullptr;
  }
  RE2::Options opts;
  // Failures are reported through err, so RE2 need not log them as well.
  opts.set_log_errors(false);
  auto re = std::make_unique<RE2>(translated, opts);
  if (!re->ok()) {
    *err = base::Errorf("jsonschema: invalid pattern %q: %s", pattern, re->error());
    return nullptr;
  }
  return std::make_shared<const EcmaRegexp>(std::move(re));
}

EcmaRegexp::EcmaRegexp(std::unique_ptr<re2::RE2> re) : re_(std::move(re)) {}
EcmaRegexp::EcmaRegexp(SimplePattern simple) : simple_(std::move(simple)) {}
EcmaRegexp::~EcmaRegexp() = default;

bool EcmaRegexp::Match(std::string_view text) const {
  if (simple_) return simple_->Match(text);
  // The match may begin anywhere in the text, so b matches abc unless the pattern anchors itself.
  // No captures are requested, as only the yes or no answer is needed.
  return re_->Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED,
                    nullptr, 0);
}

}  // namespace norq::openapi3::jsonschema
