#include "quobe/client/client_ready.h"

#include <gtest/gtest.h>

#include <future>

namespace norq::quobe::client {
namespace {

TEST(ReadySignal, NoticeReachesOnlyAWaitingReceiver) {
  ReadySignal s;
  // Nobody waits: the notice is dropped, not stored for later.
  s.Offer();
  EXPECT_FALSE(s.Wait(std::chrono::milliseconds(20)));

  auto waiting = std::async(std::launch::async, [&s] { return s.Wait(std::chrono::seconds(5)); });
  // Offer until the receiver has started waiting and took one.
  while (waiting.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) s.Offer();
  EXPECT_TRUE(waiting.get());
  EXPECT_FALSE(s.Wait(std::chrono::milliseconds(20)));
}

}  // namespace
}  // namespace norq::quobe::client
