/*
 * Tests the store wrapper's sharing of fetches, time-outs, closing and access to the wrapped
 * provider. Most tests use a provider that blocks each fetch behind a gate, which lets them hold a
 * fetch open while callers join, cancel or time out. Its counters then show how often the wrapper
 * really reached the provider. The last test covers how As behaves on a chain of wrappers that
 * never ends.
 */
#include "kv/store/secret_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>
#include <vector>

#include "kv/errors.h"

namespace norq::kv::store {
namespace {

// A provider whose fetches wait until the test opens a gate (or their
// context ends), counting calls and closes.
class GatedProvider final : public Provider, public Closer, public Initializer {
 public:
  base::Error Get(const base::Context& ctx, const std::string& path, std::string* out) override {
    ++calls;
    {
      std::unique_lock<std::mutex> lock(mu_);
      ++waiting_;
      cv_.notify_all();
    }
    // Without this wake-up a fetch whose context ends would sleep until the gate opened, and
    // TimeOut never opens it.
    base::DoneRegistration wake = ctx.OnDone([this] {
      std::lock_guard<std::mutex> lock(mu_);
      cv_.notify_all();
    });
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return open_ || ctx.IsDone(); });
    // An open gate wins over an ended context, so the value is returned when both hold.
    if (!open_) return ctx.Err();
    *out = "value of " + path;
    return base::Error();
  }
  base::Error Close(const base::Context&) override {
    ++closes;
    return base::Error();
  }
  base::Error Init(const base::Context&) override { return base::Error(); }

  void Open() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    // Blocked fetches and AwaitWaiting share one condition variable, so all sleepers are woken and
    // check their own condition.
    cv_.notify_all();
  }
  void AwaitWaiting(int n) {
    std::unique_lock<std::mutex> lock(mu_);
    // waiting_ never goes down, so n counts the fetches that have arrived since the provider was
    // made, not those blocked now.
    cv_.wait(lock, [&] { return waiting_ >= n; });
  }

  std::atomic<int> calls{0};
  std::atomic<int> closes{0};

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
  int waiting_ = 0;
};

// The zero duration used when none is given is ignored by WithTimeout, which leaves the default in
// place.
std::shared_ptr<SecretStore> MakeStore(std::shared_ptr<Provider> p,
                                       base::Duration timeout = base::Duration()) {
  std::shared_ptr<SecretStore> s;
  EXPECT_FALSE(NewSecretStore("vault", std::move(p), &s, {WithTimeout(timeout)}));
  return s;
}

TEST(SecretStore, ConcurrentFetchesShareOneCall) {
  auto p = std::make_shared<GatedProvider>();
  auto s = MakeStore(p);
  auto [cancelled_ctx, cancel] = base::WithCancel(base::Background());
  // Each thread writes only its own slot, and a slot is read only after that thread is joined, so
  // the vectors need no lock.
  std::vector<std::string> got(10);
  std::vector<base::Error> errs(10);
  std::vector<std::thread> threads;
  std::atomic<int> entering{0};
  for (int i = 0; i < 10; ++i) {
    threads.emplace_back([&, i, c = cancelled_ctx] {
      ++entering;
      // Only caller 0 can be cancelled. The threads race, so whichever comes first starts the
      // fetch; the checks hold either way because the fetch ignores its starter's cancellation.
      errs[i] = s->Get(i == 0 ? c : base::Background(), "secret/db", &got[i]);
    });
  }
  p->AwaitWaiting(1);
  while (entering.load() < 10) std::this_thread::yield();
  // The fetch stays blocked until the gate opens, so this pause only gives
  // the last callers time to join it; it bounds nothing that is measured.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The caller that started the fetch gives up; the others still get the
  // value.
  cancel();
  // Joined before the gate opens. Otherwise the value could arrive first, and caller 0 would
  // return it instead of the cancellation.
  threads[0].join();
  EXPECT_TRUE(base::Is(errs[0], base::Canceled)) << errs[0].Message();
  p->Open();
  for (int i = 1; i < 10; ++i) {
    threads[i].join();
    EXPECT_FALSE(errs[i]) << errs[i].Message();
    EXPECT_EQ(got[i], "value of secret/db");
  }
  EXPECT_EQ(p->calls.load(), 1);
  // Nothing is cached once the fetch has ended.
  std::string again;
  // The gate is still open, so this second fetch ends at once, and the count of 2 shows that it
  // reached the provider again.
  ASSERT_FALSE(s->Get(base::Background(), "secret/db", &again));
  EXPECT_EQ(p->calls.load(), 2);
}

TEST(SecretStore, TimeOut) {
  auto p = std::make_shared<GatedProvider>();
  auto s = MakeStore(p, base::kMillisecond * 30);
  EXPECT_EQ(s->Timeout(), base::kMillisecond * 30);
  std::string out;
  // The gate stays shut, so only the 30 ms limit can end the fetch. The provider returns its
  // context's error, and the store puts the path in front of it.
  base::Error err = s->Get(base::Background(), "slow", &out);
  EXPECT_TRUE(base::Is(err, base::DeadlineExceeded));
  EXPECT_EQ(err.Message(), R"(timeout fetching "slow": context deadline exceeded)");
}

TEST(SecretStore, DefaultTimeoutUnlessPositive) {
  auto p = std::make_shared<GatedProvider>();
  EXPECT_EQ(MakeStore(p)->Timeout(), base::kSecond * 5);
  EXPECT_EQ(MakeStore(p, base::kSecond * -1)->Timeout(), base::kSecond * 5);
  EXPECT_EQ(MakeStore(p, base::kSecond * 30)->Timeout(), base::kSecond * 30);
}

TEST(SecretStore, ProviderErrorsPassUnchanged) {
  class Missing final : public Provider {
   public:
    base::Error Get(const base::Context&, const std::string& path, std::string*) override {
      return NewKeyNotFoundError(path);
    }
  };
  auto s = MakeStore(std::make_shared<Missing>());
  std::string out;
  // Only deadline errors are reworded by the store; others keep both their type and their text.
  base::Error err = s->Get(base::Background(), "k", &out);
  EXPECT_NE(base::As<KeyNotFoundError>(err), nullptr);
  EXPECT_EQ(err.Message(), R"(key "k" not found)");
}

TEST(SecretStore, CloseOnceAndRefuseAfter) {
  auto p = std::make_shared<GatedProvider>();
  auto s = MakeStore(p);
  EXPECT_FALSE(s->Close(base::Background()));
  EXPECT_FALSE(s->Close(base::Background()));
  // The second Close succeeds too, but does not reach the provider.
  EXPECT_EQ(p->closes.load(), 1);
  std::string out;
  base::Error err = s->Get(base::Background(), "k", &out);
  EXPECT_TRUE(base::Is(err, ErrStoreClosed));
  EXPECT_EQ(err.Message(), "secret store is closed");
}

TEST(SecretStore, NilProviderAndUnwrap) {
  std::shared_ptr<SecretStore> s;
  EXPECT_EQ(NewSecretStore("x", nullptr, &s).Message(),
            R"(secret store "x": provider cannot be nil)");
  auto p = std::make_shared<GatedProvider>();
  auto wrapped = MakeStore(p);
  EXPECT_EQ(wrapped->Unwrap(), p);
  // The wrapped provider's abilities stay reachable through the wrapper.
  EXPECT_EQ(As<Initializer>(wrapped).get(), static_cast<Initializer*>(p.get()));
  // Neither the wrapper nor the provider derives from Timeouter, so the search runs to the end of
  // the chain and finds nothing.
  EXPECT_EQ(As<Timeouter>(wrapped), nullptr);
}

// A wrapper that wraps itself: As must give up instead of looping.
class SelfWrapper final : public Provider, public Unwrapper {
 public:
  base::Error Get(const base::Context&, const std::string&, std::string*) override {
    return base::Error();
  }
  std::shared_ptr<Provider> Unwrap() const override { return self.lock(); }
  // Weak, because a shared pointer to itself would keep the object alive for good.
  std::weak_ptr<Provider> self;
};

TEST(As, StopsAfterAHundredSteps) {
  auto p = std::make_shared<SelfWrapper>();
  p->self = p;
  // The chain leads back to the same object for ever and holds no Closer, so this returns only if
  // the search is bounded. A null provider gives null as well.
  EXPECT_EQ(As<Closer>(p), nullptr);
  EXPECT_EQ(As<Closer>(std::shared_ptr<Provider>()), nullptr);
}

}  // namespace
}  // namespace norq::kv::store
