/*
 * Exercises the host list's index checks, copying and concurrent replacement, then the discovery
 * cache options. The concurrency test runs three reader threads against one writer; readers only
 * count mismatches in an atomic, and the main thread asserts on the total after joining them.
 */
#include "gateway/apidef/proxy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace norq::gateway::apidef {
namespace {

using reflect::Slice;

TEST(HostListTest, GetIndexChecksTheSignFirstThenTheRange) {
  HostList empty;
  auto [h1, neg] = empty.GetIndex(-1);
  EXPECT_EQ(neg.Message(), "index must be positive int");
  // Index 0 passes the sign check, so an empty list fails on the range check instead.
  auto [h2, out] = empty.GetIndex(0);
  EXPECT_EQ(out.Message(), "index out of range");

  HostList three;
  three.Set(Slice<std::string>{"a", "b", "c"});
  auto [host, err] = three.GetIndex(2);
  EXPECT_FALSE(err);
  EXPECT_EQ(host, "c");
  EXPECT_EQ(three.GetIndex(3).second.Message(), "index out of range");
  EXPECT_EQ(three.Len(), 3);
  EXPECT_EQ(three.All(), (Slice<std::string>{"a", "b", "c"}));
}

TEST(HostListTest, CopiesAreIndependent) {
  HostList a;
  a.Set(Slice<std::string>{"x"});
  HostList b = a;
  a.Set(Slice<std::string>{"y", "z"});
  EXPECT_EQ(b.All(), Slice<std::string>{"x"});
  // Assignment replaces the old single host with both of a's, hence length 2.
  b = a;
  EXPECT_EQ(b.Len(), 2);
}

// Readers never see a half-replaced list: every snapshot is one of the
// lists a writer set.
TEST(HostListTest, ReadersSeeWholeListsWhileAWriterReplacesThem) {
  HostList list;
  list.Set(Slice<std::string>{"a"});
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        Slice<std::string> hosts = list.All();
        bool one = hosts == Slice<std::string>{"a"};
        bool two = hosts == Slice<std::string>{"b", "c"};
        // A mixture such as {"a", "c"} matches neither list and is counted.
        if (!one && !two) torn.fetch_add(1);
        // GetIndex locks anew and may see a later list than All did, so either first host is
        // accepted.
        auto [h, err] = list.GetIndex(0);
        if (err || (h != "a" && h != "b")) torn.fetch_add(1);
      }
    });
  }
  for (int i = 0; i < 2000; ++i) {
    // Odd i sets the one-host list, even i the two-host list, so the length changes on every pass
    // after the first.
    list.Set(i % 2 ? Slice<std::string>{"a"} : Slice<std::string>{"b", "c"});
  }
  // Readers loop until this is set; joining first would hang.
  stop.store(true);
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
}

TEST(ServiceDiscoveryConfigurationTest, CacheOptionsReportsWhetherCachingIsOn) {
  ServiceDiscoveryConfiguration sd;
  sd.CacheTimeout = 60;
  sd.CacheDisabled = true;
  EXPECT_EQ(sd.CacheOptions(), (std::pair<int64_t, bool>{60, false}));
  sd.CacheDisabled = false;
  EXPECT_EQ(sd.CacheOptions(), (std::pair<int64_t, bool>{60, true}));
}

}  // namespace
}  // namespace norq::gateway::apidef
