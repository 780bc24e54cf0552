/*
 * Answers regular expression operations from caches and falls back to the direct operation on a
 * miss. Each result operation first asks whether its cache is enabled, then builds a key from the
 * expression and its inputs, looks it up, and on a miss runs the direct operation and keeps the
 * answer if it is small enough. The last input must be appended to the key before its size is
 * checked or its view is taken. Compiled expressions take a shorter path, keyed by their text
 * alone. The key builders come from one pool shared by all the result caches.
 */
#include "gateway/regexp/result_caches.h"

#include <utility>

namespace norq::gateway::regexp {
namespace {

keyBuilderPool& pool() {
  static keyBuilderPool p;
  return p;
}

// The key of a result: the matching rules, the expression's text and the
// inputs, each preceded by its length (the last input, added by the caller,
// runs to the end).
void appendPart(keyBuilder& kb, std::string_view part) {
  // "ab" becomes "2:ab", so "ab" followed by "c" reads "2:abc", while "a" followed by "bc" reads
  // "1:abc".
  kb.AppendInt(static_cast<int64_t>(part.size())).AppendString(":").AppendString(part);
}

template <class T, class Get, class Keep>
T doCached(cache& c, resultKey& key, const std::function<T()>& direct, Get get, Keep keep) {
  if (!key.ok()) return direct();
  if (auto hit = get(key.view())) return *std::move(hit);
  T v = direct();
  // No lock is held here between the lookup and this add, so two threads that miss on the same key
  // both run direct and both add their result.
  if (keep(v)) c.add(key.view(), v);
  return v;
}

bool always(bool) { return true; }

}  // namespace

resultKey::resultKey(const Expression& re, std::initializer_list<std::string_view> parts)
    : kb_(pool().Get()) {
  // A pooled builder may still hold an earlier key, hence the reset. The mode comes first because
  // the same text compiled under other rules can give other answers.
  kb_->Reset().AppendString(re.Mode());
  appendPart(*kb_, re.String());
  for (std::string_view part : parts) appendPart(*kb_, part);
}

// The builder may be reset by its next user, so a view of the key must not be used after this.
resultKey::~resultKey() { pool().Put(std::move(kb_)); }

base::Error regexpCache::doNoCacheFunc(std::string_view expr, Regexp* out) const {
  std::shared_ptr<const Expression> compiled;
  // A failed compile returns before the assignment and leaves *out as it was.
  if (base::Error err = noCacheFunc(expr, &compiled)) return err;
  *out = Regexp(std::move(compiled), false);
  return {};
}

base::Error regexpCache::Do(std::string_view expr, Regexp* out) const {
  if (!c->enabled()) return doNoCacheFunc(expr, out);
  if (auto hit = c->getRegexp(expr)) {
    *out = Regexp(std::move(*hit), true);
    return {};
  }
  if (base::Error err = doNoCacheFunc(expr, out)) return err;
  // The key is the bare text with no mode in it, so one cache must serve one compile function.
  c->add(expr, out->Expr());
  return {};
}

bool regexpStrRetBoolCache::Do(const Expression& re, std::string_view s,
                               const std::function<bool()>& direct) const {
  if (!c->enabled()) return direct();
  resultKey key(re, {});
  key.builder().AppendString(s);
  return doCached<bool>(
      *c, key, direct, [this](std::string_view k) { return c->getBool(k); }, always);
}

bool regexpByteRetBoolCache::Do(const Expression& re, std::string_view b,
                                const std::function<bool()>& direct) const {
  if (!c->enabled()) return direct();
  resultKey key(re, {});
  key.builder().AppendBytes(b);
  return doCached<bool>(
      *c, key, direct, [this](std::string_view k) { return c->getBool(k); }, always);
}

std::string regexpStrStrRetStrCache::Do(const Expression& re, std::string_view src,
                                        std::string_view repl,
                                        const std::function<std::string()>& direct) const {
  if (!c->enabled()) return direct();
  resultKey key(re, {src});
  key.builder().AppendString(repl);
  return doCached<std::string>(
      *c, key, direct, [this](std::string_view k) { return c->getString(k); },
      [](const std::string& v) { return v.size() <= maxValueSize; });
}

std::string regexpStrFuncRetStrCache::Do(const Expression& re, std::string_view src,
                                         Regexp::ReplaceFn repl,
                                         const std::function<std::string()>& direct) const {
  if (!c->enabled()) return direct();
  resultKey key(re, {src});
  // The function's address stands for the function, so a cached answer is right only if the
  // function returns the same text for the same match each time.
  key.builder().Appendf("0x%x", reinterpret_cast<uintptr_t>(repl));
  return doCached<std::string>(
      *c, key, direct, [this](std::string_view k) { return c->getString(k); },
      [](const std::string& v) { return v.size() <= maxValueSize; });
}

StrSlice regexpStrRetSliceStrCache::Do(const Expression& re, std::string_view s,
                                       const std::function<StrSlice()>& direct) const {
  if (!c->enabled()) return direct();
  resultKey key(re, {});
  key.builder().AppendString(s);
  if (!key.ok()) return direct();
  // Hits are shared pointers to const lists; the second dereference copies the list, so a caller
  // may change its result without touching the entry.
  if (auto hit = c->getStrSlice(key.view())) return **hit;
  StrSlice v = direct();
  // The limit counts list elements here, not bytes.
  if (v.size() <= maxValueSize) c->add(key.view(), std::make_shared<const StrSlice>(v));
  return v;
}

StrSlice regexpStrIntRetSliceStrCache::Do(const Expression& re, std::string_view s, int n,
                                          const std::function<StrSlice()>& direct) const {
  if (!c->enabled()) return direct();
  resultKey key(re, {s});
  // The limit n is part of the key because it changes the answer: 2 stops after two matches, -1
  // does not.
  key.builder().AppendInt(n);
  if (!key.ok()) return direct();
  if (auto hit = c->getStrSlice(key.view())) return **hit;
  StrSlice v = direct();
  if (v.size() <= maxValueSize) c->add(key.view(), std::make_shared<const StrSlice>(v));
  return v;
}

StrSliceOfSlices regexpStrIntRetSliceSliceStrCache::Do(
    const Expression& re, std::string_view s, int n,
    const std::function<StrSliceOfSlices()>& direct) const {
  if (!c->enabled()) return direct();
  resultKey key(re, {s});
  key.builder().AppendInt(n);
  if (!key.ok()) return direct();
  if (auto hit = c->getStrSliceOfSlices(key.view())) return **hit;
  StrSliceOfSlices v = direct();
  // Counts the outer list, that is the matches, not the strings inside them.
  if (v.size() <= maxValueSize) {
    c->add(key.view(), std::make_shared<const StrSliceOfSlices>(v));
  }
  return v;
}

}  // namespace norq::gateway::regexp
