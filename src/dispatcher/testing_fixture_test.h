// The fixture of the function-table tests: the process-wide storage
// managers over the test Redis, the master-store loader over an in-memory
// store the tests seed, the session handler, and the registered table,
// called through the dispatcher's handler as the RPC server calls it.
// Names (clients, organisations, keys) are unique to the process, so that
// parallel runs and other users of the test Redis never meet.
//
// Thread-safety: one test thread.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "quobe/server/handler_func.h"
#include "reflect/dynamic.h"
#include "storage/store/dummy_store.h"

namespace norq::dispatcher::testing {

struct Answer {
  reflect::Dynamic value;
  std::string error;
  template <class T>
  T Get() const {
    const T* v = value.As<T>();
    return v ? *v : T();
  }
};

class FunctionTableTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Calls the function name for client with request (nil: no request).
  Answer Call(const std::string& client, const std::string& name,
              reflect::Dynamic request = {}) const;
  template <class T>
  Answer CallWith(const std::string& client, const std::string& name, T request) const {
    return Call(client, name, reflect::Dynamic::Of(std::move(request)));
  }
  // A name unique to this process and test.
  std::string Unique(const std::string& stem) const;
  // A hybrid organisation with a session key naming it; returns the key.
  std::string SeedSession(const std::string& org, bool hybrid = true);
  // Logs client in with a fresh session of org; returns the key.
  std::string LoggedIn(const std::string& client, const std::string& org);

  static std::shared_ptr<storage::store::DummyStore> store_;
  static quobe::server::HandlerFunc handler_;
  std::string test_id_;
};

}  // namespace norq::dispatcher::testing
