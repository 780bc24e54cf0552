/*
 * Checks when the cache renews, that concurrent callers share one fetch, and that a new margin is
 * applied to an existing cache. The counting source numbers its tokens, so a token's text tells
 * which fetch produced it, and a settable clock replaces real time.
 */
#include "cloud/google/token_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace norq::cloud::google {
namespace {

base::Time fake_now = base::Time::Unix(1700000000, 0);
base::Time FakeNow() { return fake_now; }

// Hands out "t1", "t2", ... each living one hour from the fake now.
class Counting final : public TokenSource {
 public:
  std::atomic<int> calls{0};
  base::Error GetToken(const base::Context&, Token* out) override {
    int n = ++calls;
    // The pause keeps the first fetch open while other threads arrive, so that they meet a refresh
    // in progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    out->AccessToken = "t" + std::to_string(n);
    out->Expiry = fake_now.Add(base::kHour);
    return base::Error();
  }
};

TEST(ReuseTokenSource, RenewsOnlyWithinTheMargin) {
  auto base = std::make_shared<Counting>();
  ReuseTokenSource s(base, base::kMinute * 5, &FakeNow);
  Token t;
  ASSERT_FALSE(s.GetToken(base::Background(), &t));
  EXPECT_EQ(t.AccessToken, "t1");
  const base::Time start = fake_now;
  struct Step {
    base::Duration later;
    const char* want;
  } steps[] = {
      {base::kMinute * 54, "t1"},
      {base::kMinute * 55, "t2"},  // exactly at the margin: renewed
      {base::kMinute * 56, "t2"},
  };
  // The first token expires at minute 60. At 54 the sum 54 + 5 is still before it; at 55 the sum
  // equals it, so t2 is fetched. That one expires at minute 115 and serves minute 56 as well.
  for (const Step& st : steps) {
    fake_now = start.Add(st.later);
    ASSERT_FALSE(s.GetToken(base::Background(), &t));
    EXPECT_EQ(t.AccessToken, st.want) << st.later.String();
  }
  // The fake clock is shared by the tests here, so it goes back to its starting value.
  fake_now = start;
}

TEST(ReuseTokenSource, OneFetchServesConcurrentCallers) {
  auto base = std::make_shared<Counting>();
  auto s = std::make_shared<ReuseTokenSource>(base, base::kMinute, &FakeNow);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      Token t;
      EXPECT_FALSE(s->GetToken(base::Background(), &t));
      EXPECT_EQ(t.AccessToken, "t1");
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(base->calls.load(), 1);
}

TEST(WithRefreshMargin, SetsTheMarginOfACachingSourceInsteadOfWrapping) {
  auto base = std::make_shared<Counting>();
  auto reuse = std::make_shared<ReuseTokenSource>(base, base::kSecond, &FakeNow);
  EXPECT_EQ(WithRefreshMargin(reuse, base::kHour * 2).get(), reuse.get());
  Token t;
  ASSERT_FALSE(reuse->GetToken(base::Background(), &t));
  ASSERT_FALSE(reuse->GetToken(base::Background(), &t));
  // A margin longer than the token's life renews at every call.
  EXPECT_EQ(base->calls.load(), 2);
  // A source that does not cache gets a new wrapper, hence a different pointer.
  EXPECT_NE(WithRefreshMargin(base, base::kMinute).get(), static_cast<TokenSource*>(base.get()));
}

}  // namespace
}  // namespace norq::cloud::google
