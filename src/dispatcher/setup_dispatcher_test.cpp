#include "dispatcher/setup_dispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dispatcher/ping.h"
#include "encoding/gob/registry.h"
#include "logger/logger.h"
#include "quobe/dispatcher.h"
#include "quobe/wire_records.h"

namespace norq::dispatcher {
namespace {

TEST(SetupDispatcher, PingAnswersTrueWithoutLoginAndLogsAtDebug) {
  logger::Logger& log = logger::GetLogger();
  std::vector<std::string> lines;
  log.SetOutput([&](std::string_view line) { lines.emplace_back(line); });
  log.SetTerminal(false);
  log.SetLevel(logger::Level::kDebug);

  SetupDispatcher();
  quobe::HandlerFunc handler = quobe::Dispatch().NewHandlerFunc();
  auto call = reflect::Ptr<quobe::dispatcherRequest>::Make();
  call->Name = std::string(".") + kPingName;
  quobe::Value answer = handler("192.0.2.1:4000", quobe::Value::Of(call));
  log.SetOutput(nullptr);
  log.SetLevel(logger::Level::kInfo);

  const auto* resp = answer.As<reflect::Ptr<quobe::dispatcherResponse>>();
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ((*resp)->Error, "");
  ASSERT_NE((*resp)->Response.As<bool>(), nullptr);
  EXPECT_TRUE(*(*resp)->Response.As<bool>());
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
