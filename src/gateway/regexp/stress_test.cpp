// Many threads on small caches with short expiry: hits, misses, evictions,
// expiry and reference replacement at once, every answer checked against
// one computed beforehand. Run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "gateway/regexp/package_caches.h"
#include "gateway/regexp/regexp.h"

namespace norq::gateway::regexp {
namespace {

class CountingReporter : public evictionReporter {
 public:
  // Relaxed order is enough: this is a bare count that guards no other data, and the test reads it
  // after joining its threads.
  void Record(std::string_view) override { evictions.fetch_add(1, std::memory_order_relaxed); }
  std::atomic<int> evictions{0};
};

// A plain function, because the cache of function replacements puts the function's address in its
// key.
std::string Star(std::string_view m) { return "*" + std::string(m) + "*"; }

struct Answers {
  bool match;
  std::string replaced;
  std::string replaced_literal;
  std::string replaced_func;
  std::vector<std::string> submatch;
  std::vector<std::string> all;
  std::vector<std::vector<std::string>> all_submatch;
};

// The same "[$1]" goes to the expanding and the literal form, so an answer taken from the wrong
// cache shows: "a(b*)" on "abbb" gives "[bbb]" from the first and "[$1]" from the second.
Answers Ask(const Regexp& re, const std::string& input) {
  return {re.MatchString(input) && re.Match(input),
          re.ReplaceAllString(input, "[$1]"),
          re.ReplaceAllLiteralString(input, "[$1]"),
          re.ReplaceAllStringFunc(input, Star),
          re.FindStringSubmatch(input),
          re.FindAllString(input, 2),
          re.FindAllStringSubmatch(input, -1)};
}

bool operator==(const Answers& a, const Answers& b) {
  return a.match == b.match && a.replaced == b.replaced &&
         a.replaced_literal == b.replaced_literal && a.replaced_func == b.replaced_func &&
         a.submatch == b.submatch && a.all == b.all && a.all_submatch == b.all_submatch;
}

// Puts a replacement into a package-wide reference for the length of a scope and restores the
// saved value at its end, also when a failed ASSERT leaves the test early. The reference must
// outlive this object.
template <class T>
class Swapped {
 public:
  // The old value is loaded in the initializer list, before the body overwrites it.
  Swapped(atomicRef<T>& ref, std::shared_ptr<const T> replacement) : ref_(ref), saved_(ref.Load()) {
    ref_.Store(std::move(replacement));
  }
  ~Swapped() { ref_.Store(saved_); }

 private:
  atomicRef<T>& ref_;
  std::shared_ptr<const T> saved_;
};

TEST(StressTest, ConcurrentCallersSeeTheirOwnAnswers) {
  const std::vector<std::string> patterns = {
      "a(b*)", "(x)|y",   "^(\\w+)@", "(é+)",   "(\\d)(\\d)?", "a|ab",
      "",      "(?i)(k)", "c$",       "(b)(c)", "[^a]",        "a*",
  };
  // Includes the Kelvin sign, which "(?i)(k)" matches through case folding, and a byte that is not
  // valid UTF-8.
  const std::vector<std::string> inputs = {
      "", "abbb", "xyx", "me@host", "ééa", "12 3", "abab", "K\u212a", "abc", "bcbc", "\xff",
  };
  // Worked out on one thread before the small caches go in, so the expected answers do not depend
  // on the concurrency under test.
  std::vector<std::vector<Answers>> want(patterns.size());
  for (size_t p = 0; p < patterns.size(); ++p) {
    Regexp re;
    ASSERT_FALSE(Compile(patterns[p], &re));
    for (const std::string& input : inputs) want[p].push_back(Ask(re, input));
  }

  auto reporter = std::make_shared<CountingReporter>();
  auto small = [&](const char* name) {
    // A size of 8 is below the 12 patterns, so entries must keep leaving the caches.
    return newCacheWithSize(std::chrono::milliseconds(1), 8, true, name, reporter);
  };
  auto compile = [](std::string_view expr, std::shared_ptr<const Expression>* out) {
    return Expression::Compile(expr, Expression::Syntax::kPerl, false, out);
  };
  Swapped a(compileCache(), std::make_shared<const regexpCache>(small("compile"), compile));
  Swapped b(matchStringCache(), std::make_shared<const regexpStrRetBoolCache>(small("m")));
  Swapped c(matchCache(), std::make_shared<const regexpByteRetBoolCache>(small("b")));
  Swapped d(replaceAllStringCache(), std::make_shared<const regexpStrStrRetStrCache>(small("r")));
  Swapped e(replaceAllLiteralStringCache(),
            std::make_shared<const regexpStrStrRetStrCache>(small("l")));
  Swapped f(replaceAllStringFuncCache(),
            std::make_shared<const regexpStrFuncRetStrCache>(small("f")));
  Swapped g(findStringSubmatchCache(),
            std::make_shared<const regexpStrRetSliceStrCache>(small("s")));
  Swapped h(findAllStringCache(), std::make_shared<const regexpStrIntRetSliceStrCache>(small("a")));
  Swapped i(findAllStringSubmatchCache(),
            std::make_shared<const regexpStrIntRetSliceSliceStrCache>(small("as")));

  constexpr int kThreads = 8;
  constexpr int kRounds = 300;
  std::atomic<int> wrong{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // Both indexes advance by one each round, and 12 patterns and 11 inputs have no common
        // factor, so a thread meets all 132 pairs in any 132 rounds and every pair at least twice
        // in 300.
        size_t p = (t + round) % patterns.size();
        size_t in = (t * 7 + round) % inputs.size();
        Regexp re;
        if (Compile(patterns[p], &re)) {
          wrong.fetch_add(1);
          continue;
        }
        if (!(Ask(re, inputs[in]) == want[p][in])) wrong.fetch_add(1);
        // Longest is called on a copy. If it reached the shared expression, "a|ab" would find "ab"
        // instead of "a" in "abab" and the comparison would fail.
        if (round % 50 == 0) re.Copy().Longest();
      }
    });
  }
  // Replacement of a reference while the callers run.
  std::thread swapper([&] {
    while (!done.load()) {
      // The replaced cache lives on through the shared pointers of callers that have already
      // loaded it.
      matchStringCache().Store(std::make_shared<const regexpStrRetBoolCache>(small("m2")));
      std::this_thread::yield();
    }
  });
  for (std::thread& th : threads) th.join();
  // Must come after the workers are joined, so that replacement goes on for as long as they run,
  // and before swapper.join(), which would otherwise not return.
  done.store(true);
  swapper.join();

  EXPECT_EQ(wrong.load(), 0);
  // Without evictions the run would not have exercised the case it is meant to cover.
  EXPECT_GT(reporter->evictions.load(), 0);
}

}  // namespace
}  // namespace norq::gateway::regexp
