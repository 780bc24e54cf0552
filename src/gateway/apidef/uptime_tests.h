// Uptime-test settings of a definition (key "uptime_tests"): the hosts a
// gateway probes, how, and how often it rechecks them.
//
// Thread-safety: plain values, written before they are shared.
#pragma once

#include <cstdint>
#include <string>

#include "base/duration.h"
#include "gateway/apidef/proxy.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef {

struct CheckCommand {
  std::string Name;
  std::string Message;
};
NORQ_RECORD(CheckCommand, "apidef", (Name, R"(bson:"name" json:"name")"),
            (Message, R"(bson:"message" json:"message")"));
NORQ_RECORD_EXTERN(CheckCommand)

struct HostCheckObject {
  std::string CheckURL;
  std::string Protocol;
  base::Duration Timeout;
  bool EnableProxyProtocol = false;
  reflect::Slice<CheckCommand> Commands;
  std::string Method;
  reflect::Map<std::string, std::string> Headers;
  std::string Body;

  // Appends a command with this name and message to Commands.
  void AddCommand(std::string name, std::string message);
};
NORQ_RECORD(HostCheckObject, "apidef", (CheckURL, R"(bson:"url" json:"url")"),
            (Protocol, R"(bson:"protocol" json:"protocol")"),
            (Timeout, R"(bson:"timeout" json:"timeout")"),
            (EnableProxyProtocol, R"(bson:"enable_proxy_protocol" json:"enable_proxy_protocol")"),
            (Commands, R"(bson:"commands" json:"commands")"),
            (Method, R"(bson:"method" json:"method")"),
            (Headers, R"(bson:"headers" json:"headers")"), (Body, R"(bson:"body" json:"body")"));
NORQ_RECORD_EXTERN(HostCheckObject)

// The key of ExpireUptimeAnalyticsAfter reads "utime": stored definitions use it.
struct UptimeTestsConfig {
  int64_t ExpireUptimeAnalyticsAfter = 0;
  ServiceDiscoveryConfiguration ServiceDiscovery;
  reflect::GoInt RecheckWait = 0;
};
NORQ_RECORD(UptimeTestsConfig, "apidef",
            (ExpireUptimeAnalyticsAfter, R"(bson:"expire_utime_after" json:"expire_utime_after")"),
            (ServiceDiscovery, R"(bson:"service_discovery" json:"service_discovery")"),
            (RecheckWait, R"(bson:"recheck_wait" json:"recheck_wait")"));
NORQ_RECORD_EXTERN(UptimeTestsConfig)

struct UptimeTests {
  bool Disabled = false;
  reflect::Slice<HostCheckObject> CheckList;
  UptimeTestsConfig Config;
};
NORQ_RECORD(UptimeTests, "apidef", (Disabled, R"(bson:"disabled" json:"disabled")"),
            (CheckList, R"(bson:"check_list" json:"check_list")"),
            (Config, R"(bson:"config" json:"config")"));
NORQ_RECORD_EXTERN(UptimeTests)

}  // namespace norq::gateway::apidef
