// The connection preamble against the real vorl-norq: the client address
// that each way of opening a connection gives the server, preambles that
// arrive in pieces, a partial magic that is replayed as stream data, and a
// client that never speaks. The server names the client address in its
// fault lines, so each case sends one request that is not a named call and
// reads the address back from the log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing_gateway_process.h"
#include "testing_serving_process.h"

namespace norq::e2e {
namespace {

constexpr char kFaultLine[] = "]. Panic occured: ";

// Who the server should take the client for.
enum class Seen { kIdentifier, kAddressWithPort, kIPOnly };

struct PreambleCase {
  const char* name;
  bool preamble;
  std::string id;
  // Offsets into the preamble and compression byte at which the stand-in
  // pauses, "" for one write.
  const char* split;
  bool compress;
  Seen seen;
};

void PrintTo(const PreambleCase& c, std::ostream* os) { *os << c.name; }

class PreambleTest : public ::testing::TestWithParam<PreambleCase> {};

TEST_P(PreambleTest, GivesTheClientAddress) {
  if (!HaveGateway()) GTEST_SKIP() << kNoGateway;
  const PreambleCase& c = GetParam();
  const uint16_t port = FreePort();
  ServingProcess process(ServerConfig(port));
  std::vector<std::string> args{"-addr", LoopbackAddr(port), "-split", c.split};
  if (c.preamble) args.insert(args.end(), {"-preamble", "-id", c.id});
  if (c.compress) args.push_back("-compress");
  args.insert(args.end(), {"1!nil", "2:.Ping"});

  const GatewayRun run = RunGateway(args);

  ASSERT_EQ(run.status, 0);
  EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), "2|bool:true||"), run.lines.end());
  const std::string client = c.seen == Seen::kIdentifier        ? c.id
                             : c.seen == Seen::kAddressWithPort ? run.local
                                                                : "127.0.0.1";
  EXPECT_FALSE(
      process
          .WaitForLine({"quobe.Server: [" + client + "]->[:" + std::to_string(port) + kFaultLine})
          .empty())
      << process.Log();
}

const std::string kSplitID = "split-id";
// "proto2", the length byte, then the identifier.
const std::string kInsideIdentifier = std::to_string(6 + 1 + 3);
const std::string kBeforeCompressionByte = std::to_string(6 + 1 + kSplitID.size());

INSTANTIATE_TEST_SUITE_P(
    Handshakes, PreambleTest,
    ::testing::Values(
        PreambleCase{"five_byte_identifier", true, "gw-05", "", false, Seen::kIdentifier},
        PreambleCase{"longest_identifier", true, std::string(255, 'g'), "", true,
                     Seen::kIdentifier},
        PreambleCase{"empty_identifier", true, "", "", false, Seen::kAddressWithPort},
        PreambleCase{"no_preamble", false, "", "", false, Seen::kIPOnly},
        PreambleCase{"no_preamble_compressed", false, "", "", true, Seen::kIPOnly},
        PreambleCase{"length_byte_apart", true, kSplitID, "6", false, Seen::kIdentifier},
        PreambleCase{"identifier_in_two_segments", true, kSplitID, kInsideIdentifier.c_str(), false,
                     Seen::kIdentifier},
        PreambleCase{"compression_byte_apart", true, kSplitID, kBeforeCompressionByte.c_str(), true,
                     Seen::kIdentifier}),
    [](const auto& info) { return std::string(info.param.name); });

// The first read brings only the start of "proto2" ("p", "prot" or
// "proto"), which is no preamble: those bytes go back to the stream reader,
// so "p" is taken as the compression byte and the rest of the preamble and
// what follows as DEFLATE data, which they are not. The connection ends
// with a decoding failure of a client known by its IP address alone, and
// the hook itself reports nothing.
class PartialPreambleTest : public ::testing::TestWithParam<const char*> {};

TEST_P(PartialPreambleTest, IsReplayedAsStreamData) {
  if (!HaveGateway()) GTEST_SKIP() << kNoGateway;
  const uint16_t port = FreePort();
  ServingProcess process(ServerConfig(port));

  const GatewayRun run = RunGateway(
      {"-addr", LoopbackAddr(port), "-preamble", "-id", kSplitID, "-split", GetParam(), "1:.Ping"});

  EXPECT_EQ(run.lines, std::vector<std::string>{"closed"});
  EXPECT_FALSE(process
                   .WaitForLine({"quobe.Server: [127.0.0.1]->[:" + std::to_string(port) +
                                 "]. Cannot decode request: ["})
                   .empty())
      << process.Log();
  EXPECT_TRUE(process.LinesWith({"OnConnect error"}).empty());
  EXPECT_TRUE(process.Running());
}

INSTANTIATE_TEST_SUITE_P(FirstBytes, PartialPreambleTest, ::testing::Values("1", "4", "5"),
                         [](const auto& info) {
                           return std::string("magic_cut_at_") + info.param;
                         });

TEST(SilentClientTest, IsDisconnectedByTheHandshakeDeadline) {
  const uint16_t port = FreePort();
  ServingProcess process(ServerConfig(port));
  const int fd = DialLoopback(port);
  ASSERT_GE(fd, 0);

  EXPECT_TRUE(ClosedSilently(fd));
  close(fd);
  EXPECT_FALSE(
      process.WaitForLine({"quobe.Server: []->[:" + std::to_string(port) + "]. OnConnect error: ["})
          .empty())
      << process.Log();
}

}  // namespace
}  // namespace norq::e2e
