/*
 * Supplies the checks behind "format" and "pattern". Format tables are built once, on first use,
 * and hand out shared validators. A pattern goes through compilePattern, which calls the caller's
 * compiler or the built-in one; the latter rewrites code points, lets RE2 judge the syntax and
 * then picks either a fast matcher or RE2 itself. Built-in results land in one process-wide cache
 * guarded by a mutex, from which CachedPattern reads.
 */
#include "openapi3/schema_formats.h"

#include <re2/re2.h>

#include <cstdlib>
#include <iostream>
#include <list>
#include <mutex>
#include <unordered_map>

#include "base/gofmt.h"
#include "openapi3/jsonschema/simple_pattern.h"
#include "openapi3/schema.h"
#include "openapi3/schema_error.h"

namespace norq::openapi3 {

namespace {

// RE2 would otherwise log each bad pattern itself; here the failure is read from ok() and error()
// instead.
RE2::Options PatternOptions() {
  RE2::Options o;
  o.set_log_errors(false);
  return o;
}

class RE2Matcher : public RegexMatcher {
 public:
  explicit RE2Matcher(std::unique_ptr<RE2> re) : re_(std::move(re)) {}
  bool MatchString(std::string_view s) const override { return RE2::PartialMatch(s, *re_); }

 private:
  std::unique_ptr<RE2> re_;
};

class stringRegexpFormatValidator : public FormatValidator<std::string> {
 public:
  explicit stringRegexpFormatValidator(std::unique_ptr<RE2> re) : re(std::move(re)) {}
  base::Error Validate(const std::string& value) const override {
    // PartialMatch finds the expression anywhere in the value, so an expression meant for the
    // whole text has to carry its own ^ and $.
    if (RE2::PartialMatch(value, *re)) return {};
    return base::Errorf("string doesn't match pattern \"%s\"", re->pattern());
  }
  std::unique_ptr<RE2> re;
};

class rangeFormat : public FormatValidator<int64_t> {
 public:
  rangeFormat(int64_t min, int64_t max) : min(min), max(max) {}
  base::Error Validate(const int64_t& value) const override {
    // Both bounds are included: for int32, 2147483647 passes and 2147483648 fails.
    if (min <= value && value <= max) return {};
    return base::Errorf("value should be between %v and %v", min, max);
  }
  int64_t min, max;
};

// The fast matcher of plain patterns, used where its ECMA-262 reading and
// RE2's agree on every text: no ".", no negated class and no \s \S \D \W,
// whose meanings beyond ASCII differ between the two.
class SimpleMatcher : public RegexMatcher {
 public:
  explicit SimpleMatcher(jsonschema::SimplePattern p) : p_(std::move(p)) {}
  bool MatchString(std::string_view s) const override { return p_.Match(s); }

 private:
  jsonschema::SimplePattern p_;
};

// Errs on the side of false: a "." inside a class such as [.] is harmless but still sends the
// pattern to RE2, which costs speed and not correctness.
bool SameInBothDialects(std::string_view p) {
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '\\') {
      // Stepping onto the escaped character also consumes it, so the dot of "\." is not taken for
      // a bare one on the next round.
      if (++i < p.size() && std::string_view("sSDW").find(p[i]) != std::string_view::npos) {
        return false;
      }
      continue;
    }
    if (p[i] == '.' || (p[i] == '[' && i + 1 < p.size() && p[i + 1] == '^')) return false;
  }
  return true;
}

bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// Every match of (\\u)([0-9A-F]{4}) replaced by \x{code}, scanning left to
// right without overlaps as a regexp replacement does.
std::string RewriteCodepoints(const std::string& p) {
  std::string out;
  out.reserve(p.size());
  size_t i = 0;
  while (i < p.size()) {
    if (p[i] == '\\' && i + 5 < p.size() && p[i + 1] == 'u' && IsUpperHex(p[i + 2]) &&
        IsUpperHex(p[i + 3]) && IsUpperHex(p[i + 4]) && IsUpperHex(p[i + 5])) {
      out += "\\x{";
      out.append(p, i + 2, 4);
      out += '}';
      i += 6;
      continue;
    }
    out += p[i++];
  }
  return out;
}

// The least recently used entry goes first once the cache is full.
class PatternCache {
 public:
  // A hit counts as a use and moves the entry to the front, so even a lookup changes the list and
  // needs the lock. The caller gets shared ownership, and its matcher stays valid if the entry is
  // evicted later.
  std::shared_ptr<const RegexMatcher> Get(const std::string& pattern) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = index_.find(pattern);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second);
    return it->second->second;
  }
  void Put(const std::string& pattern, std::shared_ptr<const RegexMatcher> m) {
    std::lock_guard<std::mutex> lock(mu_);
    if (auto it = index_.find(pattern); it != index_.end()) {
      it->second->second = std::move(m);
      // splice relinks the node without copying it, so the iterator kept in index_ stays valid.
      order_.splice(order_.begin(), order_, it->second);
      return;
    }
    order_.emplace_front(pattern, std::move(m));
    index_[pattern] = order_.begin();
    // One call adds at most one entry, so dropping one is enough. The index entry goes first
    // because its key is read from the list node that pop_back destroys.
    if (order_.size() > kCompiledPatternsCapacity) {
      index_.erase(order_.back().first);
      order_.pop_back();
    }
  }

 private:
  using Entry = std::pair<std::string, std::shared_ptr<const RegexMatcher>>;
  std::mutex mu_;
  std::list<Entry> order_;
  // Has exactly one iterator for each node of order_; both must change together under mu_.
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

PatternCache& compiledPatterns() {
  // Never deleted, so the cache can still be used while other static objects are destroyed at
  // exit.
  static PatternCache* cache = new PatternCache();
  return *cache;
}

}  // namespace

std::shared_ptr<const FormatValidator<std::string>> NewRegexpFormatValidator(
    const std::string& expr) {
  auto re = std::make_unique<RE2>(expr, PatternOptions());
  if (!re->ok()) {
    std::cerr << base::Sprintf("string regexp format has invalid pattern %q: %s", expr, re->error())
              << std::endl;
    std::abort();
  }
  return std::make_shared<stringRegexpFormatValidator>(std::move(re));
}

const FormatTable<std::string>& SchemaStringFormats() {
  // The expressions check the shape and the range of each field, not the calendar: "2024-02-31"
  // passes as a date, while month 13 does not.
  static const FormatTable<std::string>* table = [] {
    auto* t = new FormatTable<std::string>();
    (*t)["byte"] = NewRegexpFormatValidator(R"((^$|^[a-zA-Z0-9+/\-_]*=*$))");
    (*t)["date"] =
        NewRegexpFormatValidator(R"(^[0-9]{4}-(0[1-9]|10|11|12)-(0[1-9]|[12][0-9]|3[01])$)");
    (*t)["date-time"] = NewRegexpFormatValidator(
        R"(^[0-9]{4}-(0[1-9]|10|11|12)-(0[1-9]|[12][0-9]|3[01])T([0-1][0-9]|2[0-3]):[0-5][0-9]:([0-5][0-9]|60)(\.[0-9]+)?(Z|(\+|-)[0-9]{2}:[0-9]{2})?$)");
    return t;
  }();
  return *table;
}

const FormatTable<int64_t>& SchemaIntegerFormats() {
  static const FormatTable<int64_t>* table = [] {
    auto* t = new FormatTable<int64_t>();
    (*t)["int32"] = std::make_shared<rangeFormat>(INT32_MIN, INT32_MAX);
    (*t)["int64"] = std::make_shared<rangeFormat>(INT64_MIN, INT64_MAX);
    return t;
  }();
  return *table;
}

const FormatTable<double>& SchemaNumberFormats() {
  static const FormatTable<double>* table = new FormatTable<double>();
  return *table;
}

base::Error CompileBuiltinPattern(const std::string& pattern,
                                  std::shared_ptr<const RegexMatcher>* out) {
  const std::string rewritten = RewriteCodepoints(pattern);
  auto re = std::make_unique<RE2>(rewritten, PatternOptions());
  // RE2 decides what is a valid pattern even when the fast matcher ends up doing the work, so both
  // routes reject the same patterns.
  if (!re->ok()) return base::New(re->error());
  // Both conditions must hold: the dialects agree on the pattern and SimplePattern can compile it.
  // Otherwise the RE2 object built above is used.
  if (SameInBothDialects(rewritten)) {
    if (auto simple = jsonschema::SimplePattern::Compile(rewritten)) {
      *out = std::make_shared<SimpleMatcher>(std::move(*simple));
      return {};
    }
  }
  *out = std::make_shared<RE2Matcher>(std::move(re));
  return {};
}

std::shared_ptr<const RegexMatcher> CachedPattern(const std::string& pattern) {
  return compiledPatterns().Get(pattern);
}

base::Error compilePattern(const Schema& s, const RegexCompilerFunc& compiler,
                           std::shared_ptr<const RegexMatcher>* out) {
  base::Error err = compiler ? compiler(s.Pattern, out) : CompileBuiltinPattern(s.Pattern, out);
  if (err) {
    auto se = std::make_shared<SchemaError>();
    se->Schema = reflect::Ptr<Schema>::Make(s);
    se->SchemaField = "pattern";
    se->Reason = base::Sprintf("cannot compile pattern %q: %v", s.Pattern, err.Message());
    // The record's message is then the compiler's own text; the longer Reason is for callers that
    // read the field.
    se->Origin = err;
    return base::Error(se);
  }
  // The key is the pattern as the schema spells it, before the code point rewrite, because that is
  // what CachedPattern is asked for.
  if (!compiler) compiledPatterns().Put(s.Pattern, *out);
  return {};
}

}  // namespace norq::openapi3
