// The request and response streams of the real vorl-norq, seen from the Go
// gateway stand-in: replies matched by ID, no reply for ID 0, handler
// faults answered on a connection that carries on, and a type name the
// server does not know closing only the connection that sent it.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "testing_gateway_fixture.h"
#include "testing_gateway_process.h"
#include "testing_serving_process.h"

namespace norq::e2e {
namespace {

constexpr char kStatsLine[] = "RPC Stats:{";
constexpr char kPingLine[] = "msg=\"Ping!\"";
constexpr char kDecodeFailure[] = "]. Cannot decode request: [";

std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Sums a counter over every statistics line: a pass covers about a second,
// so the calls of one test may straddle two passes.
uint64_t SumOfStat(const ServingProcess& process, const std::string& json_key) {
  // The message is a quoted value, so the JSON's own quotes come escaped.
  const std::regex counter("\\\\\"" + json_key + "\\\\\":([0-9]+)");
  uint64_t sum = 0;
  for (const std::string& line : process.LinesWith({kStatsLine})) {
    std::smatch m;
    if (std::regex_search(line, m, counter)) sum += std::stoull(m[1]);
  }
  return sum;
}

// Waits until n more statistics passes have been logged, so that every
// call made before is counted in one of them.
void WaitForStatsPasses(const ServingProcess& process, std::size_t n) {
  const std::size_t seen = process.LinesWith({kStatsLine}).size();
  for (int i = 0; i < 100 && process.LinesWith({kStatsLine}).size() < seen + n; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST(StatsTest, QuietSecondLogsZeroCounters) {
  ServingProcess process(ServerConfig(FreePort()), {"VORL_LOGLEVEL=debug"});

  EXPECT_FALSE(process
                   .WaitForLine({R"(level=debug msg="RPC Stats:{\"RPCCalls\":0,\"RPCTime\":0,)"
                                 R"(\"BytesWritten\":0,\"BytesRead\":0,\"ReadCalls\":0,)"
                                 R"(\"ReadErrors\":0,\"WriteCalls\":0,\"WriteErrors\":0,)"
                                 R"(\"DialCalls\":0,\"DialErrors\":0,\"AcceptCalls\":0,)"
                                 R"(\"AcceptErrors\":0,\"FuncCallStats\":{}}")"})
                   .empty())
      << process.Log();
}

class StreamTest : public GatewayTest {
 protected:
  ServingProcess process_{ServerConfig(port_), {"VORL_LOGLEVEL=debug"}};
};

// Only "Ping" is registered, and it answers at once, so which of several
// replies leaves first is not under the test's control: what is proved is
// that each reply carries the ID of its own request, whatever the order.
TEST_F(StreamTest, RepliesCarryTheirRequestIDs) {
  const GatewayRun run = RunGateway(Args({"7:.Ping", "3:.Ping", "9:.Ping", "1:.Ping"}));

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(Sorted(run.lines),
            Sorted({"7|bool:true||", "3|bool:true||", "9|bool:true||", "1|bool:true||"}));
}

TEST_F(StreamTest, IDZeroRunsTheCallWithoutReply) {
  const GatewayRun run = RunGateway(Args({"-linger", "300ms", "0:.Ping", "1:.Ping"}));
  WaitForStatsPasses(process_, 2);

  EXPECT_EQ(run.lines, (std::vector<std::string>{"1|bool:true||", "open"}));
  EXPECT_EQ(process_.LinesWith({kPingLine}).size(), 2u);
  EXPECT_EQ(SumOfStat(process_, "RPCCalls"), 1u);
  EXPECT_EQ(SumOfStat(process_, "\\.Ping"), 2u);
}

// "Ping" cannot fault, but the handler itself does when a request is not a
// named call: the per-call guard answers that fault in the envelope's
// error, and the connection goes on serving.
TEST_F(StreamTest, HandlerFaultIsAnsweredAndTheConnectionKept) {
  const GatewayRun run = RunGateway(Args(
      {"-preamble", "-id", "faulty", "-repeat", "2", "1!str=text", "2!nil", "3!int=5", "4:.Ping"}));

  const std::string fault =
      "Panic occured: quobe.Dispatcher: unsupported request type "
      "received from the client: ";
  const std::vector<std::string> round{"1|<nil>||" + fault + "string",
                                       "2|<nil>||" + fault + "<nil>", "3|<nil>||" + fault + "int",
                                       "4|bool:true||"};
  std::vector<std::string> both = round;
  both.insert(both.end(), round.begin(), round.end());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(Sorted(run.lines), Sorted(both));
  EXPECT_EQ(process_
                .LinesWith({"quobe.Server: [faulty]->[:" + std::to_string(port_) + "]. " + fault +
                            "string"})
                .size(),
            2u);
  EXPECT_FALSE(process_.WaitForLine({"Stack trace: "}).empty());
  EXPECT_TRUE(process_.Running());
}

// A complete request followed, in the same segment, by a message of an
// unknown type id: the request runs before the stream fails, as Go's
// readers hand out what they decoded before reporting the fault.
TEST_F(StreamTest, RequestBeforeGarbageIsRun) {
  RunGateway(Args({"-trailer", "0100", "1:.Ping"}));

  EXPECT_FALSE(process_.WaitForLine({kDecodeFailure}).empty()) << process_.Log();
  EXPECT_FALSE(process_.WaitForLine({kPingLine}).empty()) << process_.Log();
}

// The same over a compressed stream, the tail being DEFLATE data that
// cannot be inflated: the bytes inflated ahead of the fault are decoded
// and run first, as Go's reader hands them out before its error.
TEST_F(StreamTest, RequestBeforeCorruptCompressedDataIsRun) {
  RunGateway(Args({"-compress", "-trailer", "04ffffffffff", "1:.Ping"}));

  EXPECT_FALSE(process_.WaitForLine({kDecodeFailure}).empty()) << process_.Log();
  EXPECT_FALSE(process_.WaitForLine({kPingLine}).empty()) << process_.Log();
}

class UnregisteredTypeTest : public StreamTest,
                             public ::testing::WithParamInterface<const char*> {};

TEST_P(UnregisteredTypeTest, ClosesOnlyThatConnection) {
  // The bystander's second round comes well after the other connection
  // has been closed.
  GatewayProcess bystander(Args({"-repeat", "2", "-interval", "1500ms", "1:.Ping"}));
  ASSERT_EQ(bystander.ReadLine().rfind("local ", 0), 0u);
  ASSERT_EQ(bystander.ReadLine(), "1|bool:true||");

  const GatewayRun run = RunGateway(Args({"-preamble", "-id", "stranger", GetParam()}));

  EXPECT_EQ(run.lines, std::vector<std::string>{"closed"});
  EXPECT_FALSE(process_
                   .WaitForLine({"quobe.Server: [stranger]->[", kDecodeFailure,
                                 "\"*gateway.unregisteredRecord\"]"})
                   .empty());
  EXPECT_EQ(bystander.Wait(), 0);
  EXPECT_EQ(bystander.Lines().back(), "1|bool:true||");
  EXPECT_TRUE(process_.Running());
}

INSTANTIATE_TEST_SUITE_P(Positions, UnregisteredTypeTest,
                         ::testing::Values("1:.Ping:unregistered", "1!unregistered"),
                         [](const auto& info) {
                           return std::string(info.index == 0 ? "call_argument" : "envelope");
                         });

}  // namespace
}  // namespace norq::e2e
