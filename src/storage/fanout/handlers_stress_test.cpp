// Many keyspace events handled at once (the listener's task and the sync
// worker's task both call the handler) while a poller reads and removes
// members as the polling RPC functions do: every member arrives exactly
// once, none is lost between a poll's read and its removal.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "config/snapshot.h"
#include "internal/storage/temporal/storage_manager.h"
#include "models/message_adapter.h"
#include "reflect/dynamic.h"
#include "storage/fanout/keyspace_handler.h"
#include "storage/org_data_cache.h"
#include "storage/storage.h"
#include "storage/testing_redis_fixture_test.h"

namespace norq::storage::fanout {
namespace {

TEST(FanOutStressTest, ConcurrentEventsAndPollsLoseNothing) {
  NORQ_REQUIRE_REDIS();
  config::SetGlobal([](config::KespConfig* c) { *c = config::KespConfig(); });
  InitializeCache();
  auto backlog = testing::TestManager("fanout-stress");
  ASSERT_NE(backlog, nullptr);
  BackedCacheManager = backlog;
  backlog->AddToUniqueSet("groups-o", "o.g1", 0);
  backlog->AddToUniqueSet("groups-o", "o.g2", 0);

  constexpr int kWriters = 4;
  constexpr int kEvents = 100;
  std::atomic<int> writers_left{kWriters};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([w, &writers_left] {
      for (int i = 0; i < kEvents; ++i) {
        const std::string key = "k" + std::to_string(w) + "-" + std::to_string(i);
        HandleKeySpaceOperation(
            models::MessageAdapter(R"({"event":"key_event.update","data":{"Org":"o","Key":")" +
                                   key + R"(","suppressReset":"1"}})"));
      }
      --writers_left;
    });
  }
  std::map<std::string, int> seen;  // "<set> <member>" -> deliveries
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto poll = [&] {
    for (const char* set : {"o", "o.g1", "o.g2"}) {
      std::vector<std::string> members = backlog->GetUniquetSetMembers(set);
      std::vector<reflect::Dynamic> read;
      for (const std::string& m : members) {
        ++seen[std::string(set) + " " + m];
        read.push_back(reflect::Dynamic::Of(m));
      }
      if (!read.empty()) backlog->ClearUniqueSet(set, read);
    }
  };
  while (writers_left > 0 && std::chrono::steady_clock::now() < deadline) poll();
  for (std::thread& t : writers) t.join();
  poll();

  EXPECT_EQ(seen.size(), static_cast<size_t>(3 * kWriters * kEvents));
  for (const auto& [member, count] : seen) EXPECT_EQ(count, 1) << member;
  backlog->DeleteScanMatch(backlog->KeyPrefix() + "*");
  BackedCacheManager.reset();
}

}  // namespace
}  // namespace norq::storage::fanout
