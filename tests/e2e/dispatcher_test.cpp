// The call-name refusals of the dispatcher in the real vorl-norq, each
// text compared as a Go gateway receives it. Only "Ping" is registered and
// it takes no request, so a wrong request type cannot be refused here (a
// request is simply ignored); the quobe unit tests cover that refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing_gateway_process.h"
#include "testing_serving_process.h"

namespace norq::e2e {
namespace {

struct Refusal {
  const char* call_name;
  const char* error;
};

constexpr Refusal kRefusals[] = {
    {"Ping", "quobe.Dispatcher: cannot split call name into service name and method name [Ping]"},
    {"", "quobe.Dispatcher: cannot split call name into service name and method name []"},
    {"x.Ping", "quobe.Dispatcher: unknown service name [x]"},
    {"x.", "quobe.Dispatcher: unknown service name [x]"},
    {".Nope", "quobe.Dispatcher: unknown method [.Nope]"},
    {".ping", "quobe.Dispatcher: unknown method [.ping]"},
    {".", "quobe.Dispatcher: unknown method [.]"},
    {".Ping.x", "quobe.Dispatcher: unknown method [.Ping.x]"},
    {"..Ping", "quobe.Dispatcher: unknown method [..Ping]"},
};

TEST(DispatcherTest, RefusesCallNamesAndStillAnswersPing) {
  if (!HaveGateway()) GTEST_SKIP() << kNoGateway;
  const uint16_t port = FreePort();
  ServingProcess process(ServerConfig(port));

  std::vector<std::string> args{"-addr", LoopbackAddr(port)};
  std::vector<std::string> expected;
  int id = 1;
  for (const Refusal& r : kRefusals) {
    args.push_back(std::to_string(id) + ":" + r.call_name);
    expected.push_back(std::to_string(id) + "|<nil>|" + r.error + "|");
    ++id;
  }
  // "Ping" has no request parameter, so whatever request comes is ignored.
  args.push_back(std::to_string(id) + ":.Ping:str=ignored");
  expected.push_back(std::to_string(id) + "|bool:true||");

  GatewayRun run = RunGateway(args);

  EXPECT_EQ(run.status, 0);
  std::sort(run.lines.begin(), run.lines.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(run.lines, expected);
  EXPECT_TRUE(process.Running());
}

}  // namespace
}  // namespace norq::e2e
