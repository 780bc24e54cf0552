#include "kv/resolver/resolver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "kv/errors.h"
#include "kv/resolver/errors.h"

namespace norq::kv::resolver {
namespace {

// A store over a map that counts its fetches and how many ran at once.
class CountingStore final : public Provider {
 public:
  explicit CountingStore(std::map<std::string, std::string> data,
                         std::chrono::milliseconds delay = std::chrono::milliseconds(0))
      : data_(std::move(data)), delay_(delay) {}

  base::Error Get(const base::Context&, const std::string& path, std::string* out) override {
    int now = ++running_;
    int seen = max_running_.load();
    // A failed exchange reloads seen with the stored peak, so the loop ends once this value is
    // written or another thread has recorded one at least as high. With now at 3 and a stored peak
    // of 2, a thread that then finds 4 stops without writing.
    while (now > seen && !max_running_.compare_exchange_weak(seen, now)) {
    }
    // The sleep falls between the increment and the decrement of running_, so fetches started on
    // different threads overlap long enough to show in the peak.
    if (delay_.count() > 0) std::this_thread::sleep_for(delay_);
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Counted before the lookup, so a fetch that ends in "not found" is counted as well;
      // FailedFetchesAreCachedToo depends on that.
      ++calls_[path];
    }
    --running_;
    // data_ needs no lock because nothing changes it after construction.
    auto it = data_.find(path);
    if (it == data_.end()) return NewKeyNotFoundError(path);
    *out = it->second;
    return base::Error();
  }

  int Calls(const std::string& path) {
    std::lock_guard<std::mutex> lock(mu_);
    // A path that was never fetched gets a zero entry here and reads as 0.
    return calls_[path];
  }
  int TotalCalls() {
    std::lock_guard<std::mutex> lock(mu_);
    int n = 0;
    for (auto& [p, c] : calls_) n += c;
    return n;
  }
  int MaxRunning() const { return max_running_.load(); }

 private:
  std::map<std::string, std::string> data_;
  std::chrono::milliseconds delay_;
  std::mutex mu_;
  std::map<std::string, int> calls_;
  std::atomic<int> running_{0};
  std::atomic<int> max_running_{0};
};

class MapGetter final : public StoreGetter {
 public:
  std::map<std::string, std::shared_ptr<Provider>> stores;
  // The map is read without a lock, so tests fill it before they start to resolve.
  base::Error GetStore(const std::string& name, std::shared_ptr<Provider>* out) const override {
    auto it = stores.find(name);
    if (it == stores.end()) return NewStoreNotFoundError(name);
    *out = it->second;
    return base::Error();
  }
};

class ResolverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own fixture, hence a new store whose counts start at zero. The "db"
    // record holds characters that an HTML-escaping encoder would change and a number, 1.50, that
    // would lose its last digit if it were parsed and printed again.
    store = std::make_shared<CountingStore>(std::map<std::string, std::string>{
        {"db", R"({"password":"pw<&>","user":"app","port":5432,"ratio":1.50})"},
        {"plain", "text-value"},
        {"other", "second"},
    });
    getter->stores["s"] = store;
  }

  std::string MustResolve(std::string_view in) {
    std::string out;
    base::Error err = NewResolver(getter)->Resolve(base::Background(), in, &out);
    // A failure is recorded without ending the test, so the remaining rows of a table still run.
    EXPECT_FALSE(err) << in << ": " << err.Message();
    return out;
  }

  std::shared_ptr<MapGetter> getter = std::make_shared<MapGetter>();
  std::shared_ptr<CountingStore> store;
};

TEST_F(ResolverTest, ResolvesWholeValuesAndTokens) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"kv://s/plain", "text-value"},
      {"kv://s/plain#", "text-value"},
      {"kv://s/db#password", "pw<&>"},
      {"kv://s/db#/password", "pw<&>"},
      {"kv://s/db#port", "5432"},
      {"kv://s/db#ratio", "1.50"},
      {"host=h password=$kv{s:db#password} user=$kv{s:db#user}", "host=h password=pw<&> user=app"},
      {"$kv{s:plain}$kv{s:other}", "text-valuesecond"},
      {"no references", "no references"},
      {"x kv://s/plain", "x kv://s/plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(MustResolve(c.in), c.want) << c.in;
}

TEST_F(ResolverTest, ResolveFailures) {
  // An empty token is reported as unclosed, and for "$kv{a$kv{b}" the message quotes from the
  // second opener on. The two JSON errors differ by first letter: "text-value" starts like the
  // literal true and fails inside it, while "second" starts with a letter that can begin no JSON
  // value.
  struct Case {
    const char* in;
    base::Error sentinel;
    const char* message;
  } cases[] = {
      {"$kv{}", ErrMalformedReference,
       R"(malformed KV reference: unclosed $kv{ reference in "$kv{}")"},
      {"$kv{s:p", ErrMalformedReference,
       R"(malformed KV reference: unclosed $kv{ reference in "$kv{s:p")"},
      {"$kv{a$kv{b}", ErrMalformedReference,
       R"(malformed KV reference: unclosed $kv{ reference in "$kv{b}")"},
      {"$kv{sp}", ErrMalformedReference,
       R"(malformed KV reference: missing store separator in "$kv{sp}")"},
      {"kv://s/db#missing", ErrFieldNotFound, R"(field not found: "missing")"},
      {"kv://nostore/x", ErrStoreNotFound, R"(store "nostore": store not found)"},
      {"kv://s/plain#x", ErrInvalidJSON, "invalid JSON: invalid character in literal"},
      {"kv://s/other#x", ErrInvalidJSON,
       "invalid JSON: invalid character looking for beginning of value"},
  };
  for (const Case& c : cases) {
    std::string out = "untouched";
    base::Error err = NewResolver(getter)->Resolve(base::Background(), c.in, &out);
    EXPECT_TRUE(base::Is(err, c.sentinel)) << c.in << ": " << err.Message();
    EXPECT_EQ(err.Message(), c.message);
  }
}

TEST_F(ResolverTest, UnclosedTokenMessageLeavesOutTheRestOfTheString) {
  std::string out;
  // One value stands before the broken token and one after it. The message has to show the start
  // of the token but neither neighbour, so an error text does not give away other parts of the
  // setting.
  base::Error err = NewResolver(getter)->Resolve(
      base::Background(), "password=hunter2 token=$kv{s:p other=topsecret", &out);
  ASSERT_TRUE(base::Is(err, ErrMalformedReference));
  EXPECT_EQ(err.Message().find("hunter2"), std::string::npos) << err.Message();
  EXPECT_EQ(err.Message().find("topsecret"), std::string::npos) << err.Message();
  EXPECT_NE(err.Message().find("$kv{s:p"), std::string::npos) << err.Message();
}

TEST_F(ResolverTest, FailingTokensAreAllReportedAndNothingIsReplaced) {
  std::string out = "untouched";
  base::Error err = NewResolver(getter)->Resolve(base::Background(),
                                                 "a=$kv{s:plain} b=$kv{s:nokey} c=$kv{x}", &out);
  ASSERT_TRUE(err);
  // The first token could be resolved, yet the output is emptied rather than left half replaced or
  // at its earlier value.
  EXPECT_EQ(out, "");
  // The messages are joined by a newline in the order of their tokens, and the typed error can
  // still be found inside the joined one.
  EXPECT_EQ(err.Message(),
            "key \"nokey\" not found\n"
            "malformed KV reference: missing store separator in \"$kv{x}\"");
  EXPECT_TRUE(base::As<KeyNotFoundError>(err) != nullptr);
}

TEST_F(ResolverTest, LenientLeavesUnknownStoresAsWritten) {
  auto lenient = NewResolver(getter, {WithLenientMode()});
  std::string out;
  // Without the lenient option the same string fails with ErrStoreNotFound, as the failure table
  // shows.
  ASSERT_FALSE(lenient->Resolve(base::Background(), "kv://nostore/x", &out));
  EXPECT_EQ(out, "kv://nostore/x");
  // The unknown token is written back as it was, and its neighbour in the same string is still
  // resolved.
  ASSERT_FALSE(lenient->Resolve(base::Background(), "a=$kv{nostore:x} b=$kv{s:plain}", &out));
  EXPECT_EQ(out, "a=$kv{nostore:x} b=text-value");
  // Only a missing store is forgiven.
  base::Error err = lenient->Resolve(base::Background(), "kv://s/nokey", &out);
  EXPECT_TRUE(base::As<KeyNotFoundError>(err) != nullptr);
}

TEST_F(ResolverTest, ResolveAllWithoutMarkersIsByteForByte) {
  // The spacing, the member order and the final newline would all change if the document were
  // encoded again, so equality proves that the input text was passed through.
  const std::string doc = "{ \"b\": 1.50,\n  \"a\": \"<x>\" }\n";
  std::string out;
  ASSERT_FALSE(NewResolver(getter)->ResolveAll(base::Background(), doc, &out));
  EXPECT_EQ(out, doc);
  // A document without references is still checked for validity, and neither call here reaches the
  // store.
  base::Error err = NewResolver(getter)->ResolveAll(base::Background(), "{\"a\":", &out);
  EXPECT_TRUE(base::Is(err, ErrInvalidJSON));
  EXPECT_EQ(err.Message(), "invalid JSON: invalid document");
  EXPECT_EQ(store->TotalCalls(), 0);
}

TEST_F(ResolverTest, ResolveAllReencodes) {
  // A document with references is encoded again: members come out sorted, spacing goes, and text
  // after the first value is ignored. The long integer exceeds the signed 64-bit range and must
  // keep all its digits, as must 1.50. A resolved value is always a JSON string here, so port 5432
  // becomes "5432".
  const std::string doc =
      R"({"z":"kv://s/db#port","a":{"html":"<&>","n":1.50,"big":12345678901234567890},
    "list":["$kv{s:plain}",true,null,7],"kv://s/plain":"member names stay"} trailing)";
  std::string out;
  ASSERT_FALSE(NewResolver(getter)->ResolveAll(base::Background(), doc, &out));
  EXPECT_EQ(out,
            R"({"a":{"big":12345678901234567890,"html":"<&>","n":1.50},)"
            R"("kv://s/plain":"member names stay","list":["text-value",true,null,7],"z":"5432"})");
}

TEST_F(ResolverTest, ResolveAllErrorPaths) {
  // Member names are joined by dots and array positions stand in brackets counted from zero, so
  // the third element's name is list[2].name. A reference that is the whole document has no path
  // and no prefix.
  struct Case {
    const char* doc;
    const char* message;
  } cases[] = {
      {R"({"name":"kv://s/nokey"})", R"(name: key "nokey" not found)"},
      {R"({"a":{"b":"kv://s/nokey"}})", R"(a.b: key "nokey" not found)"},
      {R"({"list":[{},{},{"name":"kv://s/nokey"}]})", R"(list[2].name: key "nokey" not found)"},
      {R"(["kv://s/nokey"])", R"([0]: key "nokey" not found)"},
      {R"("kv://s/nokey")", R"(key "nokey" not found)"},
      {R"({"a":"kv://s/db#nope"})", R"(a: field not found: "nope")"},
  };
  for (const Case& c : cases) {
    std::string out;
    base::Error err = NewResolver(getter)->ResolveAll(base::Background(), c.doc, &out);
    EXPECT_EQ(err.Message(), c.message) << c.doc;
  }
  std::string out;
  // The text breaks off inside a string that already holds a reference, and the message differs
  // from the "invalid document" given when no marker is present.
  base::Error err = NewResolver(getter)->ResolveAll(base::Background(), R"({"a":"kv://s/p)", &out);
  EXPECT_TRUE(base::Is(err, ErrInvalidJSON));
  EXPECT_EQ(err.Message(), "invalid JSON: unexpected EOF");
}

TEST_F(ResolverTest, ResolveAllFetchesEachPathOnce) {
  // Five references name three fields of one path. The single expected fetch shows that results
  // are shared by store and path, with the field picked afterwards.
  const std::string doc =
      R"({"a":"kv://s/db#password","b":"kv://s/db#user","c":"$kv{s:db#port} $kv{s:db#password}",
          "d":"kv://s/db#password"})";
  std::string out;
  ASSERT_FALSE(NewResolver(getter)->ResolveAll(base::Background(), doc, &out));
  EXPECT_EQ(out, R"({"a":"pw<&>","b":"app","c":"5432 pw<&>","d":"pw<&>"})");
  EXPECT_EQ(store->Calls("db"), 1);
  // The memo lives for one call only.
  ASSERT_FALSE(NewResolver(getter)->ResolveAll(base::Background(), doc, &out));
  EXPECT_EQ(store->Calls("db"), 2);
}

TEST_F(ResolverTest, FailedFetchesAreCachedToo) {
  std::string out;
  // Both references share a path and differ only in field, so the second must reuse the failure of
  // the first instead of asking the store again.
  base::Error err = NewResolver(getter)->ResolveAll(
      base::Background(), R"({"a":["kv://s/nokey#x","kv://s/nokey#y"]})", &out);
  ASSERT_TRUE(err);
  EXPECT_EQ(store->Calls("nokey"), 1);
}

TEST(ResolverPrefetch, DistinctPathsRunInParallelUpToTheLimit) {
  std::map<std::string, std::string> data;
  std::string doc = "{";
  for (int i = 0; i < 40; ++i) {
    data["k" + std::to_string(i)] = "v" + std::to_string(i);
    doc += (i ? "," : "") + std::string("\"f") + std::to_string(i) + "\":\"kv://s/k" +
           std::to_string(i) + "\"";
  }
  doc += "}";
  auto slow = std::make_shared<CountingStore>(data, std::chrono::milliseconds(20));
  auto getter = std::make_shared<MapGetter>();
  getter->stores["s"] = slow;
  std::string out;
  ASSERT_FALSE(NewResolver(getter)->ResolveAll(base::Background(), doc, &out));
  // How far the fetches overlap depends on scheduling, so the test asks only for some overlap and
  // for a peak within the limit, not for an exact number.
  EXPECT_GT(slow->MaxRunning(), 1);
  EXPECT_LE(slow->MaxRunning(), kMaxParallelFetches);
  EXPECT_EQ(slow->TotalCalls(), 40);
  EXPECT_NE(out.find(R"("f39":"v39")"), std::string::npos);
}

TEST(ResolverPrefetch, OnePairIsFetchedByTheWalk) {
  // Two references to one path leave nothing to run in parallel: one fetch serves both, and the
  // peak stays at 1. The numbers 1 and 2 arrive as strings.
  auto one = std::make_shared<CountingStore>(
      std::map<std::string, std::string>{{"k", R"({"a":1,"b":2})"}}, std::chrono::milliseconds(1));
  auto getter = std::make_shared<MapGetter>();
  getter->stores["s"] = one;
  std::string out;
  ASSERT_FALSE(
      NewResolver(getter)->ResolveAll(base::Background(), R"(["kv://s/k#a","kv://s/k#b"])", &out));
  EXPECT_EQ(out, R"(["1","2"])");
  EXPECT_EQ(one->TotalCalls(), 1);
  EXPECT_EQ(one->MaxRunning(), 1);
}

}  // namespace
}  // namespace norq::kv::resolver
