/*
 * Exercises SingleFlight with real threads, using promises to hold a call open while other callers
 * arrive. RunRound stages one contested flight and sorts callers by whether their own function
 * ran, and the sharing test repeats it until some caller joined. The other tests cover sequential
 * calls, separate keys and a throwing function.
 */
#include "base/single_flight.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace norq::base {
namespace {

using namespace std::chrono_literals;
using Flight = SingleFlight<std::string>;

TEST(SingleFlightTest, SequentialCallsEachRun) {
  Flight flight;
  int calls = 0;
  for (int i = 0; i < 2; ++i) {
    Flight::Result r = flight.Do("k", [&] {
      ++calls;
      return std::make_pair(std::string("v") + std::to_string(calls), Error());
    });
    // The second pass expects "v2", which shows that the first result was not cached.
    EXPECT_EQ(*r.value, "v" + std::to_string(i + 1));
    EXPECT_FALSE(r.err);
    EXPECT_FALSE(r.shared);
  }
  EXPECT_EQ(calls, 2);
}

// Runs one flight of `callers` concurrent callers whose leader holds the
// call open until the others have had time to join; callers that came too
// late to join run their own call, which is legal but proves nothing, so
// the scenario is repeated until some caller joined.
struct FlightRound {
  std::vector<Flight::Result> joined;
  Flight::Result leader;
};

// The lambdas capture locals by reference, which holds because every future is collected before
// the function returns.
FlightRound RunRound(Flight& flight, Error err) {
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto leader = std::async(std::launch::async, [&] {
    return flight.Do("key", [&] {
      started.set_value();
      released.wait();
      return std::make_pair(std::string("result"), err);
    });
  });
  // Once the leader's function has started, its key is already registered, so callers launched
  // from here on can find the flight.
  started.get_future().wait();
  std::vector<std::future<std::optional<Flight::Result>>> others;
  for (int i = 0; i < 4; ++i) {
    others.push_back(std::async(std::launch::async, [&] {
      bool ran_own = false;
      Flight::Result r = flight.Do("key", [&] {
        ran_own = true;
        return std::make_pair(std::string("late"), Error());
      });
      // A caller whose own function ran did not join, so it returns nullopt and is left out of
      // `joined`.
      return ran_own ? std::nullopt : std::optional<Flight::Result>(r);
    }));
  }
  // Gives the others a chance to join but does not guarantee it, hence the retries in the test
  // below.
  std::this_thread::sleep_for(10ms);
  // Must come before leader.get(), which would otherwise wait forever on a function still blocked
  // on `released`.
  release.set_value();
  FlightRound round;
  round.leader = leader.get();
  for (auto& o : others) {
    if (auto r = o.get()) round.joined.push_back(*r);
  }
  return round;
}

TEST(SingleFlightTest, ConcurrentCallersShareOneResult) {
  // Runs once without and once with an error, since a value returned beside an error must be
  // shared too.
  for (Error err : {Error(), New("load failed")}) {
    Flight flight;
    FlightRound round;
    for (int attempt = 0; attempt < 20 && round.joined.empty(); ++attempt) {
      round = RunRound(flight, err);
    }
    ASSERT_FALSE(round.joined.empty()) << "no caller ever joined a flight in progress";
    EXPECT_TRUE(round.leader.shared);
    for (const Flight::Result& r : round.joined) {
      // Compares addresses, not text, so equal copies would fail.
      EXPECT_EQ(r.value.get(), round.leader.value.get()) << "one object, shared read-only";
      EXPECT_TRUE(r.err == err);
      EXPECT_TRUE(r.shared);
    }
  }
}

TEST(SingleFlightTest, KeysAreIndependent) {
  Flight flight;
  std::promise<void> started;
  std::promise<void> release;
  auto slow = std::async(std::launch::async, [&] {
    return flight.Do("a", [&] {
      started.set_value();
      release.get_future().wait();
      return std::make_pair(std::string("a"), Error());
    });
  });
  started.get_future().wait();
  // Runs on the test thread while "a" is still blocked. If one key held up another, this call
  // would hang, because the release comes after it.
  Flight::Result b = flight.Do("b", [] { return std::make_pair(std::string("b"), Error()); });
  EXPECT_EQ(*b.value, "b");
  EXPECT_FALSE(b.shared);
  release.set_value();
  EXPECT_EQ(*slow.get().value, "a");
}

TEST(SingleFlightTest, ExceptionReachesCallerAndKeyIsForgotten) {
  Flight flight;
  EXPECT_THROW(
      flight.Do("k", []() -> std::pair<std::string, Error> { throw std::runtime_error("boom"); }),
      std::runtime_error);
  // Had the failed call left its key behind, this one would receive the old exception instead of
  // running its function.
  Flight::Result r = flight.Do("k", [] { return std::make_pair(std::string("ok"), Error()); });
  EXPECT_EQ(*r.value, "ok");
}

}  // namespace
}  // namespace norq::base
