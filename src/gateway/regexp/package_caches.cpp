/*
 * Creates the process-wide caches and hands out the replaceable reference to each. Every accessor
 * holds its reference in a function-local static, which the language initializes once even when
 * several threads arrive together. The initializer at the end calls the accessors during start-up,
 * so the caches normally exist before the first request; a call from another file's static
 * initializer still works, because the accessor then makes its cache on the spot.
 */
#include "gateway/regexp/package_caches.h"

#include <chrono>
#include <string>

namespace norq::gateway::regexp {
namespace {

// The false asks for leftmost-first matching: a|ab finds "a" in "ab".
base::Error compilePerl(std::string_view expr, std::shared_ptr<const Expression>* out) {
  return Expression::Compile(expr, Expression::Syntax::kPerl, false, out);
}

// The true asks for leftmost-longest matching, the POSIX rule: a|ab finds "ab" in "ab".
base::Error compilePOSIX(std::string_view expr, std::shared_ptr<const Expression>* out) {
  return Expression::Compile(expr, Expression::Syntax::kPOSIX, true, out);
}

template <class T>
atomicRef<T>* newRef(std::string name) {
  // Serves the result caches, which are built from a cache alone; the two compile caches also need
  // a compile function and so are made by hand.
  return new atomicRef<T>(std::make_shared<const T>(newDefaultCache(std::move(name))));
}

}  // namespace

std::shared_ptr<cache> newDefaultCache(std::string name) {
  return newCacheWithSize(std::chrono::nanoseconds(0), defaultCacheMaxEntries, true,
                          std::move(name), nullptr);
}

// The references are never destroyed: request tasks may still match while
// the process exits.
atomicRef<regexpCache>& compileCache() {
  static auto* ref = new atomicRef<regexpCache>(
      std::make_shared<const regexpCache>(newDefaultCache("compile"), compilePerl));
  return *ref;
}

atomicRef<regexpCache>& compilePOSIXCache() {
  static auto* ref = new atomicRef<regexpCache>(
      std::make_shared<const regexpCache>(newDefaultCache("compilePOSIX"), compilePOSIX));
  return *ref;
}

atomicRef<regexpStrRetBoolCache>& matchStringCache() {
  static auto* ref = newRef<regexpStrRetBoolCache>("matchString");
  return *ref;
}

atomicRef<regexpByteRetBoolCache>& matchCache() {
  static auto* ref = newRef<regexpByteRetBoolCache>("match");
  return *ref;
}

atomicRef<regexpStrStrRetStrCache>& replaceAllStringCache() {
  static auto* ref = newRef<regexpStrStrRetStrCache>("replaceAllString");
  return *ref;
}

atomicRef<regexpStrStrRetStrCache>& replaceAllLiteralStringCache() {
  // Shares its type with replaceAllString but must stay a separate cache, since equal inputs can
  // give different results: for expression a, source "a" and replacement "$0", this one holds "$0"
  // and the other "a".
  static auto* ref = newRef<regexpStrStrRetStrCache>("replaceAllLiteralString");
  return *ref;
}

atomicRef<regexpStrFuncRetStrCache>& replaceAllStringFuncCache() {
  static auto* ref = newRef<regexpStrFuncRetStrCache>("replaceAllStringFunc");
  return *ref;
}

atomicRef<regexpStrRetSliceStrCache>& findStringSubmatchCache() {
  static auto* ref = newRef<regexpStrRetSliceStrCache>("findStringSubmatch");
  return *ref;
}

atomicRef<regexpStrIntRetSliceStrCache>& findAllStringCache() {
  static auto* ref = newRef<regexpStrIntRetSliceStrCache>("findAllString");
  return *ref;
}

atomicRef<regexpStrIntRetSliceSliceStrCache>& findAllStringSubmatchCache() {
  static auto* ref = newRef<regexpStrIntRetSliceSliceStrCache>("findAllStringSubmatch");
  return *ref;
}

// The package's start-up makes all ten caches.
[[maybe_unused]] const bool madeAtStart =
    (compileCache(), compilePOSIXCache(), matchStringCache(), matchCache(), replaceAllStringCache(),
     replaceAllLiteralStringCache(), replaceAllStringFuncCache(), findStringSubmatchCache(),
     findAllStringCache(), findAllStringSubmatchCache(), true);

}  // namespace norq::gateway::regexp
