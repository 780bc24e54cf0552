/*
 * Checks the filled table from outside: "Ping" must answer a client that never logged in, and the
 * record types of both packages must be found by their wire names. The log output and level belong
 * to the whole process, so the test changes them only around the call.
 */
#include "dispatcher/setup_dispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dispatcher/ping.h"
#include "dispatcher/testing_fixture_test.h"
#include "encoding/gob/registry.h"
#include "logger/logger.h"
#include "rpcnames/names.h"

namespace norq::dispatcher {
namespace {

using SetupDispatcherTest = testing::FunctionTableTest;

TEST_F(SetupDispatcherTest, PingAnswersTrueWithoutLoginAndLogsAtDebug) {
  logger::Logger& log = logger::GetLogger();
  std::vector<std::string> lines;
  log.SetOutput([&](std::string_view line) { lines.emplace_back(line); });
  log.SetTerminal(false);
  log.SetLevel(logger::Level::kDebug);
  testing::Answer answer = Call("192.0.2.1:4000", rpcnames::kPing);
  // Detached before the checks, since the callback writes to the local vector, and the level goes
  // back to info for later tests.
  log.SetOutput(nullptr);
  log.SetLevel(logger::Level::kInfo);

  EXPECT_EQ(answer.error, "");
  EXPECT_TRUE(answer.Get<bool>());
  // One line exactly: the call itself adds no debug output beside the ping message.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(R"(level=debug msg="Ping!")"), std::string::npos) << lines[0];

  // The payload records of both packages can travel as requests.
  for (const char* name : {"*apidef.InboundData", "*apidef.DefRequest", "*apidef.GroupLoginRequest",
                           "*apidef.GroupKeySpaceRequest", "*models.KeysValuesPair",
                           "*models.InboundData", "*models.DefRequest", "*models.GroupLoginRequest",
                           "*models.GroupKeySpaceRequest", "*models.IdPRequest"}) {
    EXPECT_NE(encoding::gob::TypeNamed(name), nullptr) << name;
  }
}

}  // namespace
}  // namespace norq::dispatcher
