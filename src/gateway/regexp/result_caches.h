// The kinds of the package's caches: regexpCache, the compiled expressions
// by their text, and one result cache per shape of operation, each a
// cache plus its Do, which answers from the cache or runs the direct
// operation and keeps its result.
//
// A result key holds the matching rules of the expression, the expression's
// text and the inputs, each part but the last preceded by its length, so
// that no two different (expression, input) pairs share a key: joined
// plainly, expression "ab" with input "c" and expression "a" with input "bc"
// would read the same entry. Keys longer than maxKeySize bypass the cache;
// results larger than maxValueSize are returned but not kept.
//
// Thread-safety: Do may be called from any thread at the same time; the
// caches lock internally. Lists handed out of a cache are copies.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "gateway/regexp/cache.h"
#include "gateway/regexp/expression.h"
#include "gateway/regexp/key_builder.h"
#include "gateway/regexp/regexp.h"

namespace norq::gateway::regexp {

inline constexpr size_t maxKeySize = 1024;
inline constexpr size_t maxValueSize = 2048;
inline constexpr int defaultCacheMaxEntries = 5000;

// The key of one result: built in a pooled builder, which goes back to the
// pool when the key is destroyed.
class resultKey {
 public:
  // Starts the key with the expression and the inputs in parts; the caller
  // appends the last input, which runs to the end of the key.
  resultKey(const Expression& re, std::initializer_list<std::string_view> parts);
  ~resultKey();
  resultKey(const resultKey&) = delete;
  resultKey& operator=(const resultKey&) = delete;

  keyBuilder& builder() { return *kb_; }
  // Whether the finished key is short enough to be cached.
  bool ok() const { return kb_->size() <= maxKeySize; }
  std::string_view view() const { return kb_->UnsafeKey(); }

 private:
  std::unique_ptr<keyBuilder> kb_;
};

class regexpCache {
 public:
  using compileFunc =
      std::function<base::Error(std::string_view, std::shared_ptr<const Expression>*)>;

  regexpCache(std::shared_ptr<regexp::cache> c, compileFunc no_cache_func)
      : c(std::move(c)), noCacheFunc(std::move(no_cache_func)) {}

  // The compiled expression for expr, from the cache (FromCache true) or
  // newly compiled and kept. Failures are never kept.
  base::Error Do(std::string_view expr, Regexp* out) const;
  // Compiles without the cache; the wrapper has FromCache false.
  base::Error doNoCacheFunc(std::string_view expr, Regexp* out) const;

  const std::shared_ptr<regexp::cache> c;
  const compileFunc noCacheFunc;
};

class regexpStrRetBoolCache {
 public:
  explicit regexpStrRetBoolCache(std::shared_ptr<regexp::cache> c) : c(std::move(c)) {}
  bool Do(const Expression& re, std::string_view s, const std::function<bool()>& direct) const;
  const std::shared_ptr<regexp::cache> c;
};

class regexpByteRetBoolCache {
 public:
  explicit regexpByteRetBoolCache(std::shared_ptr<regexp::cache> c) : c(std::move(c)) {}
  bool Do(const Expression& re, std::string_view b, const std::function<bool()>& direct) const;
  const std::shared_ptr<regexp::cache> c;
};

class regexpStrStrRetStrCache {
 public:
  explicit regexpStrStrRetStrCache(std::shared_ptr<regexp::cache> c) : c(std::move(c)) {}
  std::string Do(const Expression& re, std::string_view src, std::string_view repl,
                 const std::function<std::string()>& direct) const;
  const std::shared_ptr<regexp::cache> c;
};

class regexpStrFuncRetStrCache {
 public:
  explicit regexpStrFuncRetStrCache(std::shared_ptr<regexp::cache> c) : c(std::move(c)) {}
  std::string Do(const Expression& re, std::string_view src, Regexp::ReplaceFn repl,
                 const std::function<std::string()>& direct) const;
  const std::shared_ptr<regexp::cache> c;
};

class regexpStrRetSliceStrCache {
 public:
  explicit regexpStrRetSliceStrCache(std::shared_ptr<regexp::cache> c) : c(std::move(c)) {}
  StrSlice Do(const Expression& re, std::string_view s,
              const std::function<StrSlice()>& direct) const;
  const std::shared_ptr<regexp::cache> c;
};

class regexpStrIntRetSliceStrCache {
 public:
  explicit regexpStrIntRetSliceStrCache(std::shared_ptr<regexp::cache> c) : c(std::move(c)) {}
  StrSlice Do(const Expression& re, std::string_view s, int n,
              const std::function<StrSlice()>& direct) const;
  const std::shared_ptr<regexp::cache> c;
};

class regexpStrIntRetSliceSliceStrCache {
 public:
  explicit regexpStrIntRetSliceSliceStrCache(std::shared_ptr<regexp::cache> c) : c(std::move(c)) {}
  StrSliceOfSlices Do(const Expression& re, std::string_view s, int n,
                      const std::function<StrSliceOfSlices()>& direct) const;
  const std::shared_ptr<regexp::cache> c;
};

}  // namespace norq::gateway::regexp
