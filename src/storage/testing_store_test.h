// Test stores for package storage: an in-memory store that counts its
// loads and can hold them until the test releases them, so concurrent
// callers pile up on one load.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "storage/store/dummy_store.h"

namespace norq::storage::testing {

class CountingStore : public store::DummyStore {
 public:
  base::Error LoadAPIDefinitions(const std::string& org, const reflect::Slice<std::string>& tags,
                                 store::APIDefinitionList* out) override {
    ++api_loads;
    Hold();
    if (!api_error.empty()) return base::New(api_error);
    return DummyStore::LoadAPIDefinitions(org, tags, out);
  }
  base::Error LoadPolicies(const std::string& org, store::PolicyList* out) override {
    ++policy_loads;
    Hold();
    if (!policy_error.empty()) return base::New(policy_error);
    return DummyStore::LoadPolicies(org, out);
  }
  // Reads before it waits: a held load answers with the providers as they
  // were when it began, as a query that ran just before a change.
  base::Error LoadClientIdPs(const std::string& org, store::ClientIdPList* out) override {
    ++idp_loads;
    base::Error err =
        idp_error.empty() ? DummyStore::LoadClientIdPs(org, out) : base::New(idp_error);
    Hold();
    return err;
  }
  base::Error GetOrg(const std::string& org, std::shared_ptr<models::OrgData>* out) override {
    ++org_loads;
    Hold();
    return DummyStore::GetOrg(org, out);
  }

  // Loads entered after this wait until Release.
  void HoldLoads() {
    std::lock_guard lock(mu_);
    held_ = true;
  }
  void Release() {
    {
      std::lock_guard lock(mu_);
      held_ = false;
    }
    cv_.notify_all();
  }
  // Runs during the next loads, after they counted themselves (to move a
  // generation in the middle of a load).
  std::function<void()> during_load;

  std::atomic<int> api_loads{0}, policy_loads{0}, idp_loads{0}, org_loads{0};
  // Loads waiting in HoldLoads now.
  std::atomic<int> held{0};
  std::string api_error, policy_error, idp_error;

 private:
  void Hold() {
    if (during_load) during_load();
    std::unique_lock lock(mu_);
    ++held;
    cv_.wait(lock, [this] { return !held_; });
    --held;
  }
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false;
};

}  // namespace norq::storage::testing
