#include "gateway/regexp/expression.h"

#include <re2/re2.h>

#include <algorithm>

#include "base/utf8.h"

namespace norq::gateway::regexp {
namespace {

constexpr int64_t kMaxMem = int64_t{64} << 20;

// Go's regexp/syntax ErrorCode texts for RE2's codes.
std::string_view GoErrorText(RE2::ErrorCode code) {
  switch (code) {
    case RE2::ErrorBadEscape:
      return "invalid escape sequence";
    case RE2::ErrorBadCharClass:
      return "invalid character class";
    case RE2::ErrorBadCharRange:
      return "invalid character class range";
    case RE2::ErrorMissingBracket:
      return "missing closing ]";
    case RE2::ErrorMissingParen:
      return "missing closing )";
    case RE2::ErrorUnexpectedParen:
      return "unexpected )";
    case RE2::ErrorTrailingBackslash:
      return "trailing backslash at end of expression";
    case RE2::ErrorRepeatArgument:
      return "missing argument to repetition operator";
    case RE2::ErrorRepeatSize:
      return "invalid repeat count";
    case RE2::ErrorRepeatOp:
      return "invalid nested repetition operator";
    case RE2::ErrorBadPerlOp:
      return "invalid or unsupported Perl syntax";
    case RE2::ErrorBadUTF8:
      return "invalid UTF-8";
    case RE2::ErrorBadNamedCapture:
      return "invalid named capture";
    case RE2::ErrorPatternTooLarge:
      return "expression too large";
    default:
      return "regexp/syntax: internal error";
  }
}

base::Error SyntaxError(std::string_view what, std::string_view where) {
  std::string msg = "error parsing regexp: ";
  msg.append(what).append(": `").append(where).append("`");
  return base::New(std::move(msg));
}

// RE2 reads \C as "any byte"; Go has no such escape. Text between \Q and \E
// is literal and is skipped.
bool HasAnyByteEscape(std::string_view expr) {
  for (size_t i = 0; i + 1 < expr.size(); ++i) {
    if (expr[i] != '\\') continue;
    char next = expr[i + 1];
    if (next == 'C') return true;
    if (next == 'Q') {
      size_t end = expr.find("\\E", i + 2);
      if (end == std::string_view::npos) return false;
      i = end;
    }
    ++i;
  }
  return false;
}

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool IsMeta(char c) {
  return std::string_view("\\.+*?()|[]{}^$").find(c) != std::string_view::npos;
}

// The literal text every match must begin with, read from the expression's
// text: the leading run of literal characters (escaped punctuation
// included), less a last one that a repetition makes optional. Complete
// when that run is the whole expression (after ^, up to a final $).
std::pair<std::string, bool> ReadLiteralPrefix(std::string_view expr) {
  bool anchored = !expr.empty() && expr[0] == '^';
  if (anchored) expr.remove_prefix(1);
  // Go's factoring of alternatives can share a prefix this reading does
  // not see; with a top-level alternative no prefix is claimed.
  int depth = 0;
  for (size_t i = 0; i < expr.size(); ++i) {
    if (expr[i] == '\\') {
      ++i;
    } else if (expr[i] == '(') {
      ++depth;
    } else if (expr[i] == ')') {
      --depth;
    } else if (expr[i] == '|' && depth == 0) {
      return {"", false};
    }
  }
  std::string prefix;
  size_t i = 0;
  size_t last_start = 0;
  while (i < expr.size()) {
    char c = expr[i];
    if (c == '\\') {
      if (i + 1 >= expr.size()) break;
      char e = expr[i + 1];
      bool punct = (e >= '!' && e <= '/') || (e >= ':' && e <= '@') || (e >= '[' && e <= '`') ||
                   (e >= '{' && e <= '~');
      if (!punct) break;
      last_start = prefix.size();
      prefix.push_back(e);
      i += 2;
      continue;
    }
    if (IsMeta(c)) break;
    size_t width = 0;
    char32_t r = base::utf8::DecodeRune(expr.substr(i), &width);
    if (r == base::utf8::kRuneError) break;
    last_start = prefix.size();
    prefix.append(expr.substr(i, width));
    i += width;
  }
  std::string_view rest = expr.substr(i);
  if (!rest.empty() && (rest[0] == '*' || rest[0] == '?' || rest[0] == '{')) {
    prefix.resize(last_start);
    return {prefix, false};
  }
  if (!rest.empty() && rest[0] == '+') return {prefix, false};
  // An anchored expression claims its prefix only when it is one literal
  // from ^ to $.
  if (anchored) return rest == "$" ? std::pair{prefix, true} : std::pair{std::string(), false};
  return {prefix, rest.empty()};
}

const RE2& TemplateNameRe() {
  // Go's expand takes the longest run of letters, digits and underscores
  // (unicode.IsLetter, unicode.IsDigit) as the name.
  static const RE2 re(R"([\p{L}\p{Nd}_]+)");
  return re;
}

}  // namespace

// The searched text as Go sees it. Go decodes each invalid UTF-8 byte as
// U+FFFD, so `.`, negated classes and a literal U+FFFD match it; RE2
// matches nothing against such bytes. Text with invalid bytes is searched
// in a copy where each such byte is U+FFFD, and positions are mapped back.
class Expression::Subject {
 public:
  explicit Subject(std::string_view s) : orig_(s.data() ? s : std::string_view("", 0)) {
    size_t i = 0;
    for (; i < orig_.size(); ++i) {
      unsigned char c = orig_[i];
      if (c < base::utf8::kRuneSelf) continue;
      ascii_ = false;
      size_t width = 0;
      char32_t r = base::utf8::DecodeRune(orig_.substr(i), &width);
      if (r == base::utf8::kRuneError && width == 1) break;
      i += width - 1;
    }
    if (i == orig_.size()) return;
    converted_ = true;
    to_text_.assign(orig_.size() + 1, 0);
    for (size_t j = 0; j < orig_.size();) {
      size_t width = 0;
      char32_t r = base::utf8::DecodeRune(orig_.substr(j), &width);
      to_text_[j] = static_cast<int>(conv_.size());
      if (r == base::utf8::kRuneError && width == 1) {
        conv_.append("\xEF\xBF\xBD");
        from_text_.insert(from_text_.end(), 3, static_cast<int>(j));
        from_text_.back() = static_cast<int>(j + 1);
        from_text_[from_text_.size() - 2] = static_cast<int>(j + 1);
      } else {
        conv_.append(orig_.substr(j, width));
        for (size_t k = 0; k < width; ++k) {
          from_text_.push_back(static_cast<int>(j + k));
          if (k > 0) to_text_[j + k] = static_cast<int>(conv_.size() - width + k);
        }
      }
      j += width;
    }
    to_text_[orig_.size()] = static_cast<int>(conv_.size());
    from_text_.push_back(static_cast<int>(orig_.size()));
  }

  std::string_view text() const { return converted_ ? std::string_view(conv_) : orig_; }
  bool ascii() const { return ascii_; }
  int ToText(int pos) const { return converted_ ? to_text_[pos] : pos; }
  int FromText(int pos) const { return converted_ ? from_text_[pos] : pos; }

 private:
  std::string_view orig_;
  bool ascii_ = true;
  bool converted_ = false;
  std::string conv_;
  std::vector<int> to_text_;
  std::vector<int> from_text_;
};

Expression::~Expression() = default;

base::Error Expression::Compile(std::string_view expr, Syntax syntax, bool longest,
                                std::shared_ptr<const Expression>* out) {
  // Go checks the encoding before parsing and names the text from the first
  // invalid byte on.
  for (size_t i = 0; i < expr.size();) {
    size_t width = 0;
    if (base::utf8::DecodeRune(expr.substr(i), &width) == base::utf8::kRuneError && width == 1) {
      return SyntaxError(GoErrorText(RE2::ErrorBadUTF8), expr.substr(i));
    }
    i += width;
  }
  RE2::Options options;
  options.set_log_errors(false);
  // Go sets no memory budget on compilation; RE2's default of 8 MiB turns
  // down expressions Go takes, such as \pL{500}. The budget also bounds
  // the lazily built matching state of each expression.
  options.set_max_mem(kMaxMem);
  if (syntax == Syntax::kPOSIX) {
    options.set_posix_syntax(true);
    longest = true;
  }
  options.set_longest_match(longest);
  auto re = std::make_unique<RE2>(re2::StringPiece(expr.data(), expr.size()), options);
  if (re->error_code() == RE2::ErrorPatternTooLarge) {
    return SyntaxError(GoErrorText(re->error_code()), expr);
  }
  if (!re->ok()) return SyntaxError(GoErrorText(re->error_code()), re->error_arg());
  if (HasAnyByteEscape(expr)) return SyntaxError(GoErrorText(RE2::ErrorBadEscape), "\\C");

  std::shared_ptr<Expression> e(new Expression());
  e->expr_ = std::string(expr);
  e->syntax_ = syntax;
  e->longest_ = longest;
  e->num_subexp_ = re->NumberOfCapturingGroups();
  e->subexp_names_.assign(e->num_subexp_ + 1, "");
  for (const auto& [index, name] : re->CapturingGroupNames()) e->subexp_names_[index] = name;
  e->prefix_ = ReadLiteralPrefix(expr);
  e->re_ = std::move(re);
  *out = std::move(e);
  return {};
}

std::string_view Expression::Mode() const {
  if (syntax_ == Syntax::kPOSIX) return "PL";
  return longest_ ? "GL" : "GF";
}

int Expression::SubexpIndex(std::string_view name) const {
  if (name.empty()) return -1;
  for (size_t i = 1; i < subexp_names_.size(); ++i) {
    if (subexp_names_[i] == name) return static_cast<int>(i);
  }
  return -1;
}

std::pair<std::string, bool> Expression::LiteralPrefix() const { return prefix_; }

bool Expression::MatchAt(const Subject& subject, int pos, int ncap, std::vector<int>* m) const {
  std::string_view text = subject.text();
  int tpos = subject.ToText(pos);
  int nsub = std::min(ncap, num_subexp_ + 1);
  // A bare yes/no from RE2 could come from an empty-width match inside a
  // multi-byte rune, where Go never looks; only ASCII text rules that out.
  int run = (nsub == 0 && !subject.ascii()) ? 1 : nsub;
  std::vector<re2::StringPiece> sub(std::max(run, 1));
  for (;;) {
    if (!re_->Match(re2::StringPiece(text.data(), text.size()), tpos, text.size(), RE2::UNANCHORED,
                    sub.data(), run)) {
      return false;
    }
    if (run == 0) break;
    size_t start = sub[0].data() - text.data();
    if (start >= text.size() || !IsContinuation(text[start])) break;
    tpos = static_cast<int>(start) + 1;
    while (static_cast<size_t>(tpos) < text.size() && IsContinuation(text[tpos])) ++tpos;
  }
  if (m == nullptr) return true;
  m->assign(2 * nsub, -1);
  for (int i = 0; i < nsub; ++i) {
    if (sub[i].data() == nullptr) continue;
    int start = static_cast<int>(sub[i].data() - text.data());
    (*m)[2 * i] = subject.FromText(start);
    (*m)[2 * i + 1] = subject.FromText(start + static_cast<int>(sub[i].size()));
  }
  return true;
}

bool Expression::MatchAny(std::string_view s) const {
  Subject subject(s);
  return MatchAt(subject, 0, 0, nullptr);
}

std::vector<int> Expression::Execute(std::string_view s, int pos, int ncap) const {
  Subject subject(s);
  std::vector<int> m;
  if (!MatchAt(subject, pos, ncap, &m)) m.clear();
  return m;
}

void Expression::AllMatches(std::string_view s, int n,
                            const std::function<void(const std::vector<int>&)>& deliver) const {
  Subject subject(s);
  int end = static_cast<int>(s.size());
  if (n < 0) n = end + 1;
  std::vector<int> m;
  for (int pos = 0, i = 0, prev_match_end = -1; i < n && pos <= end;) {
    if (!MatchAt(subject, pos, num_subexp_ + 1, &m)) break;
    bool accept = true;
    if (m[1] == pos) {
      // Go allows no empty match right after a previous match.
      if (m[0] == prev_match_end) accept = false;
      size_t width = 0;
      base::utf8::DecodeRune(s.substr(pos), &width);
      pos = width > 0 ? pos + static_cast<int>(width) : end + 1;
    } else {
      pos = m[1];
    }
    prev_match_end = m[1];
    if (accept) {
      deliver(m);
      ++i;
    }
  }
}

std::string Expression::ReplaceAll(
    std::string_view src, int nmatch,
    const std::function<void(std::string*, const std::vector<int>&)>& repl) const {
  Subject subject(src);
  int last_match_end = 0;
  int search_pos = 0;
  int end = static_cast<int>(src.size());
  int ncap = std::min(nmatch, 2 * (num_subexp_ + 1)) / 2;
  std::string buf;
  std::vector<int> a;
  while (search_pos <= end) {
    if (!MatchAt(subject, search_pos, ncap, &a)) break;
    buf.append(src.substr(last_match_end, a[0] - last_match_end));
    // No replacement for an empty match right after another match, or
    // patterns matching both empty and non-empty text replace twice.
    if (a[1] > last_match_end || a[0] == 0) repl(&buf, a);
    last_match_end = a[1];
    // Advance past this match, always by at least one character.
    size_t width = 0;
    base::utf8::DecodeRune(src.substr(search_pos), &width);
    if (search_pos + static_cast<int>(width) > a[1]) {
      search_pos += static_cast<int>(width);
    } else if (search_pos + 1 > a[1]) {
      ++search_pos;
    } else {
      search_pos = a[1];
    }
  }
  buf.append(src.substr(last_match_end));
  return buf;
}

void Expression::Expand(std::string* dst, std::string_view tmpl, std::string_view src,
                        const std::vector<int>& match) const {
  auto group = [&](int i) {
    if (2 * i + 1 < static_cast<int>(match.size()) && match[2 * i] >= 0) {
      dst->append(src.substr(match[2 * i], match[2 * i + 1] - match[2 * i]));
      return true;
    }
    return false;
  };
  while (!tmpl.empty()) {
    size_t dollar = tmpl.find('$');
    if (dollar == std::string_view::npos) break;
    dst->append(tmpl.substr(0, dollar));
    tmpl.remove_prefix(dollar + 1);
    if (!tmpl.empty() && tmpl[0] == '$') {
      dst->push_back('$');
      tmpl.remove_prefix(1);
      continue;
    }
    // Go's extract: a name, optionally in braces; a name of digits only
    // (no leading zero, below 1e8) is a group number.
    std::string_view str = tmpl;
    bool brace = !str.empty() && str[0] == '{';
    if (brace) str.remove_prefix(1);
    re2::StringPiece name_match;
    size_t len = 0;
    if (TemplateNameRe().Match(re2::StringPiece(str.data(), str.size()), 0, str.size(),
                               RE2::ANCHOR_START, &name_match, 1)) {
      len = name_match.size();
    }
    bool ok = len > 0 && (!brace || (len < str.size() && str[len] == '}'));
    if (!ok) {
      // Malformed: the $ stays as text.
      dst->push_back('$');
      continue;
    }
    std::string_view name = str.substr(0, len);
    tmpl = str.substr(brace ? len + 1 : len);
    int num = 0;
    for (char c : name) {
      if (c < '0' || c > '9' || num >= 100000000) {
        num = -1;
        break;
      }
      num = num * 10 + (c - '0');
    }
    if (name[0] == '0' && name.size() > 1) num = -1;
    if (num >= 0) {
      group(num);
    } else {
      for (size_t i = 0; i < subexp_names_.size(); ++i) {
        if (name == subexp_names_[i] && group(static_cast<int>(i))) break;
      }
    }
  }
  dst->append(tmpl);
}

}  // namespace norq::gateway::regexp
