/*
 * Wraps a provider so that callers asking for the same path at the same time share one fetch. Get
 * finds or creates a Call in Flights; its creator starts a detached thread that asks the provider,
 * removes the Call from the map, stores the result and wakes the waiters. Each caller waits until
 * the result is there or its own context ends. Flights::mu guards the map and Call::mu the result,
 * and the two are never held together.
 */
#include "kv/store/secret_store.h"

#include <condition_variable>
#include <thread>

#include "base/gofmt.h"
#include "kv/errors.h"

namespace norq::kv::store {

struct SecretStore::Flights {
  // One fetch that callers for the same path share.
  struct Call {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::string val;
    base::Error err;
  };

  std::mutex mu;
  std::map<std::string, std::shared_ptr<Call>> calls;
};

SecretStoreOption WithTimeout(base::Duration d) {
  return [d](SecretStoreSettings* s) {
    if (d > base::Duration()) s->timeout = d;
  };
}

SecretStore::SecretStore(std::string name, std::shared_ptr<Provider> provider,
                         base::Duration timeout)
    : name_(std::move(name)),
      provider_(std::move(provider)),
      flights_(std::make_shared<Flights>()),
      timeout_(timeout) {}

base::Error SecretStore::Get(const base::Context& ctx, const std::string& path, std::string* out) {
  if (is_closed_.load()) return ErrStoreClosed;

  std::shared_ptr<Flights::Call> call;
  bool start = false;
  {
    std::lock_guard<std::mutex> lock(flights_->mu);
    // A new path yields an empty slot, which marks this caller as the one that must start the
    // fetch.
    auto& slot = flights_->calls[path];
    if (!slot) {
      slot = std::make_shared<Flights::Call>();
      start = true;
    }
    call = slot;
  }
  if (start) {
    // The fetch owns what it touches, so it may outlive both the caller and
    // this store.
    std::thread([provider = provider_, flights = flights_, call, path, timeout = timeout_,
                 fetch_ctx = base::WithoutCancel(ctx)] {
      auto [tctx, cancel] = base::WithTimeout(fetch_ctx, timeout);
      std::string val;
      base::Error err = provider->Get(tctx, path, &val);
      cancel();
      if (err && base::Is(err, base::DeadlineExceeded)) {
        // The path is added while %w keeps the deadline error matchable through base::Is.
        err = base::Errorf("timeout fetching %q: %w", path, err);
      }
      {
        // The entry goes before the result is published. In the reverse order, a woken caller that
        // asks again at once could join the finished call and receive its old value.
        std::lock_guard<std::mutex> lock(flights->mu);
        auto it = flights->calls.find(path);
        if (it != flights->calls.end() && it->second == call) flights->calls.erase(it);
      }
      {
        std::lock_guard<std::mutex> lock(call->mu);
        call->done = true;
        call->val = std::move(val);
        call->err = std::move(err);
      }
      call->cv.notify_all();
    }).detach();
  }

  // The callback takes the mutex so that its wake-up cannot fall between a waiter's check and its
  // sleep and be lost. It is registered before this thread locks that same mutex.
  base::DoneRegistration wake = ctx.OnDone([call] {
    std::lock_guard<std::mutex> lock(call->mu);
    call->cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(call->mu);
  call->cv.wait(lock, [&] { return call->done || ctx.IsDone(); });
  // A result that is already there wins over a context that has also ended.
  if (!call->done) return ctx.Err();
  if (call->err) return call->err;
  *out = call->val;
  return base::Error();
}

base::Error SecretStore::Close(const base::Context& ctx) {
  // The exchange lets exactly one of several concurrent callers go on to close the provider.
  if (is_closed_.exchange(true)) return base::Error();
  if (auto closer = As<Closer>(provider_)) return closer->Close(ctx);
  return base::Error();
}

base::Error NewSecretStore(const std::string& name, std::shared_ptr<Provider> provider,
                           std::shared_ptr<SecretStore>* out,
                           std::initializer_list<SecretStoreOption> options) {
  if (!provider) return base::Errorf("secret store %q: provider cannot be nil", name);
  SecretStoreSettings settings;
  // Options run in the order given, so a later one overrides an earlier one.
  for (const auto& opt : options) opt(&settings);
  *out = std::make_shared<SecretStore>(name, std::move(provider), settings.timeout);
  return base::Error();
}

}  // namespace norq::kv::store
