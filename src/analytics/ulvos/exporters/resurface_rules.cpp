/*
 * Parses the text of logging rules into a list and runs that list over the details of one capture
 * message. Parse splits the text into lines, and AddLine turns each into an entry of rules_ or a
 * setting such as sample_, calling itself for the lines of a named set. Expressions are compiled
 * at parse time, so a bad one is reported then and not while messages flow. Apply makes a separate
 * pass for each kind of rule, so a stop rule on the last line still runs before a removal on the
 * first.
 */
#include "analytics/ulvos/exporters/resurface_rules.h"

#include <re2/re2.h>

#include <algorithm>

#include "base/ascii.h"
#include "base/gofmt.h"

namespace norq::analytics::ulvos::exporters {

namespace {

// Bounds the memory one expression of the operator's may take.
constexpr int64_t kResurfaceRuleMaxMem = int64_t{8} << 20;

// No credential is captured by default: headers whose names speak of one
// (Authorization, Proxy-Authorization, Cookie, Set-Cookie, X-Api-Key,
// X-Auth-Token and the like), the record's API key, and the URL's query,
// where keys and tokens travel too.
const char kResurfaceDefaultRules[] =
    "/(request|response)_header:.*(auth|cookie|key|token|secret|passw|session|signature|"
    "credential).*/ remove\n"
    "/custom_field:vorl-api-key/ remove\n"
    "/request_url/ replace /\\?.*/, //";
// AddLine expands the include by calling itself, which ends because the default set includes no
// other. It gets these lines without the trimming and skipping that Parse does, so a set must hold
// no blank or # lines.
const char kResurfaceStrictRules[] =
    "include default\n"
    "/request_body|response_body/ remove";

// The blanks around the words and expressions of a rule.
constexpr std::string_view kRuleBlanks = " \t\r";

std::string TrimRuleBlanks(std::string_view s) {
  return std::string(base::TrimASCII(s, kRuleBlanks));
}

// Reads "/.../" at the start of *rest into *out ("\/" stands for "/"),
// leaving the remainder trimmed in *rest.
bool TakeSlashed(std::string* rest, std::string* out) {
  if (rest->empty() || (*rest)[0] != '/') return false;
  out->clear();
  for (size_t i = 1; i < rest->size(); ++i) {
    const char c = (*rest)[i];
    // Only \/ is unescaped here; other backslashes stay for RE2. From "/a\/b\?/ remove" the
    // expression is a/b\? and "remove" is left in *rest.
    if (c == '\\' && i + 1 < rest->size() && (*rest)[i + 1] == '/') {
      out->push_back('/');
      ++i;
    } else if (c == '/') {
      *rest = TrimRuleBlanks(rest->substr(i + 1));
      return true;
    } else {
      out->push_back(c);
    }
  }
  return false;
}

// Expects *rest without leading blanks, or the word comes out empty. It leaves *rest trimmed as
// well, so callers can read on or test it for leftover text.
std::string TakeWord(std::string* rest) {
  const size_t end = rest->find_first_of(" \t");
  std::string word = rest->substr(0, end);
  *rest = end == std::string::npos ? "" : TrimRuleBlanks(rest->substr(end));
  return word;
}

base::Error Compile(const std::string& expr, std::shared_ptr<const re2::RE2>* out) {
  re2::RE2::Options options;
  options.set_log_errors(false);
  options.set_max_mem(kResurfaceRuleMaxMem);
  auto re = std::make_shared<const re2::RE2>(expr, options);
  if (!re->ok()) return base::Errorf("invalid expression /%s/: %s", expr, re->error());
  *out = std::move(re);
  return {};
}

}  // namespace

base::Error ResurfaceRules::Parse(const std::string& text,
                                  std::shared_ptr<const ResurfaceRules>* out) {
  auto rules = std::make_shared<ResurfaceRules>();
  const std::string source = TrimRuleBlanks(text).empty() ? "include default" : text;
  size_t number = 0;
  // The number grows for skipped lines too, so an error names the line as counted in the whole
  // text. On the last line find gives npos, end becomes the size and start goes one past it, which
  // ends the loop.
  for (size_t start = 0; start <= source.size(); ++number) {
    const size_t end = std::min(source.find('\n', start), source.size());
    const std::string line = TrimRuleBlanks(source.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    if (base::Error err = rules->AddLine(line)) {
      return base::Errorf("invalid rule on line %d (%s): %w", int64_t(number + 1), line, err);
    }
  }
  *out = std::move(rules);
  return {};
}

base::Error ResurfaceRules::AddLine(const std::string& line) {
  std::string rest = line, expr;
  if (!TakeSlashed(&rest, &expr)) {
    const std::string keyword = TakeWord(&rest);
    if (keyword == "include") {
      const std::string set = TakeWord(&rest);
      const char* body = set == "debug"     ? ""
                         : set == "default" ? kResurfaceDefaultRules
                         : set == "strict"  ? kResurfaceStrictRules
                                            : nullptr;
      if (body == nullptr || !rest.empty()) return base::New("unknown rule set");
      std::string lines = body;
      for (size_t start = 0; start < lines.size();) {
        const size_t end = std::min(lines.find('\n', start), lines.size());
        if (base::Error err = AddLine(lines.substr(start, end - start))) return err;
        start = end + 1;
      }
      return {};
    }
    if (keyword == "sample") {
      const std::string n = TakeWord(&rest);
      // The order of these tests matters: one or two digits are certain before std::stoi runs, so
      // it cannot throw. 0 and 100 are refused, and 05 counts as 5.
      if (!rest.empty() || n.empty() || n.size() > 2 ||
          !std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
          std::stoi(n) < 1) {
        return base::New("sample takes a percentage from 1 to 99");
      }
      sample_ = std::stoi(n);
      return {};
    }
    if (keyword == "copy_session_field" && TakeSlashed(&rest, &expr) && rest.empty()) return {};
    if ((keyword == "skip_submission" || keyword == "allow_http_url" ||
         keyword == "skip_compression") &&
        rest.empty()) {
      skip_submission_ = skip_submission_ || keyword == "skip_submission";
      return {};
    }
    return base::New("unknown rule");
  }
  Rule rule;
  if (base::Error err = Compile(expr, &rule.name)) return err;
  const std::string verb = TakeWord(&rest);
  struct Form {
    const char* word;
    Kind kind;
    Test test;
  };
  static const Form kForms[] = {
      {"remove", Kind::kRemove, Test::kAlways},
      {"remove_if", Kind::kRemove, Test::kIf},
      {"remove_if_found", Kind::kRemove, Test::kIfFound},
      {"remove_unless", Kind::kRemove, Test::kUnless},
      {"remove_unless_found", Kind::kRemove, Test::kUnlessFound},
      {"stop", Kind::kStop, Test::kAlways},
      {"stop_if", Kind::kStop, Test::kIf},
      {"stop_if_found", Kind::kStop, Test::kIfFound},
      {"stop_unless", Kind::kStop, Test::kUnless},
      {"stop_unless_found", Kind::kStop, Test::kUnlessFound},
      {"replace", Kind::kReplace, Test::kAlways},
  };
  const Form* form = nullptr;
  for (const Form& f : kForms) {
    if (verb == f.word) form = &f;
  }
  if (form == nullptr) return base::New("unknown rule");
  rule.kind = form->kind;
  rule.test = form->test;
  // Plain remove and stop rules leave rule.value null; Matches returns for kAlways before it would
  // read it.
  if (rule.test != Test::kAlways || rule.kind == Kind::kReplace) {
    if (!TakeSlashed(&rest, &expr)) return base::New("a value expression must follow");
    if (base::Error err = Compile(expr, &rule.value)) return err;
  }
  if (rule.kind == Kind::kReplace) {
    // The comma may be left out. For the default URL rule, rest goes from ", //" to "//", which
    // gives an empty replacement.
    if (!rest.empty() && rest[0] == ',') rest = TrimRuleBlanks(rest.substr(1));
    if (!TakeSlashed(&rest, &rule.with)) return base::New("replace takes /find/, /with/");
    std::string why;
    // Refuses a replacement naming a group the expression lacks, such as \2 with /a(b)/, before
    // any message is rewritten.
    if (!rule.value->CheckRewriteString(rule.with, &why)) {
      return base::Errorf("invalid replacement /%s/: %s", rule.with, why);
    }
  }
  if (!rest.empty()) return base::New("unexpected text after the rule");
  rules_.push_back(std::move(rule));
  return {};
}

// The name is tested first, so even the unless forms need a detail whose name matches; without
// one, stop_unless does not fire. For the value abc, /b/ fails under kIf but holds under kIfFound.
bool ResurfaceRules::Matches(const Rule& rule, const ResurfaceDetail& d) {
  if (!re2::RE2::FullMatch(d.name, *rule.name)) return false;
  switch (rule.test) {
    case Test::kAlways:
      return true;
    case Test::kIf:
      return re2::RE2::FullMatch(d.value, *rule.value);
    case Test::kIfFound:
      return re2::RE2::PartialMatch(d.value, *rule.value);
    case Test::kUnless:
      return !re2::RE2::FullMatch(d.value, *rule.value);
    case Test::kUnlessFound:
      return !re2::RE2::PartialMatch(d.value, *rule.value);
  }
  return false;
}

bool ResurfaceRules::Apply(std::vector<ResurfaceDetail>* details) const {
  if (skip_submission_) return false;
  // Stop rules see the details as captured, so they can test values that a later removal keeps
  // from being sent.
  for (const Rule& rule : rules_) {
    if (rule.kind != Kind::kStop) continue;
    for (const ResurfaceDetail& d : *details) {
      if (Matches(rule, d)) return false;
    }
  }
  if (sample_ > 0) {
    // Drawing a number changes the generator even in this const method, hence the lock. With
    // sample 25, remainders 0 to 24 keep the message and 25 to 99 drop it.
    std::lock_guard lock(rng_mu_);
    if (static_cast<int>(rng_() % 100) >= sample_) return false;
  }
  // Removing before replacing lets remove_if test the captured values, not rewritten ones.
  std::erase_if(*details, [this](const ResurfaceDetail& d) {
    return std::any_of(rules_.begin(), rules_.end(),
                       [&](const Rule& r) { return r.kind == Kind::kRemove && Matches(r, d); });
  });
  // Replacements run in the order of their lines, each on the result of the one before: a to b,
  // then b to c, turns a into c.
  for (const Rule& rule : rules_) {
    if (rule.kind != Kind::kReplace) continue;
    for (ResurfaceDetail& d : *details) {
      if (re2::RE2::FullMatch(d.name, *rule.name)) {
        re2::RE2::GlobalReplace(&d.value, *rule.value, rule.with);
      }
    }
  }
  return true;
}

}  // namespace norq::analytics::ulvos::exporters
