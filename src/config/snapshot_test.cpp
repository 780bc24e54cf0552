/*
 * Checks that a change reaches the snapshot only through SetGlobal, and that readers racing a
 * writer see whole records. The snapshot is process-wide, so each test first sets the fields it
 * checks.
 */
#include "config/snapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace norq::config {
namespace {

TEST(Snapshot, SetGlobalPublishesAChangedCopy) {
  SetGlobal([](KespConfig* c) { *c = KespConfig{}; });
  KespConfig copy = GetConfig();
  copy.ListenPort = 1;  // a reader's copy never reaches the snapshot
  EXPECT_EQ(GetConfig().ListenPort, 0);

  SetGlobal([](KespConfig* c) { c->ListenPort = 2; });
  // The second update starts from the first one's result: 2 + 1 gives 3.
  SetGlobal([](KespConfig* c) { c->HTTPPort = c->ListenPort + 1; });
  EXPECT_EQ(GetConfig().ListenPort, 2);
  EXPECT_EQ(GetConfig().HTTPPort, 3);
}

// Readers on other threads see either record whole, never a mix.
TEST(Snapshot, ReadersSeeWholeRecords) {
  SetGlobal([](KespConfig* c) {
    c->ListenPort = 0;
    c->HTTPPort = 0;
  });
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 2; ++i) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const KespConfig c = GetConfig();
        // The writer stores the same number in both fields, so a difference means two records were
        // mixed.
        if (c.ListenPort != c.HTTPPort) torn.fetch_add(1);
      }
    });
  }
  for (int i = 1; i <= 200; ++i) {
    SetGlobal([i](KespConfig* c) {
      c->ListenPort = i;
      c->HTTPPort = i;
    });
  }
  // Readers loop until stop is set; joining first would hang.
  stop.store(true);
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(GetConfig().ListenPort, 200);
}

}  // namespace
}  // namespace norq::config
