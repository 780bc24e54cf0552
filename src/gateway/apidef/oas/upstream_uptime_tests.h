// UptimeTests: the checks a gateway runs against the upstream hosts, and
// how it finds the hosts to check.
//
// A check's URL carries its protocol as the scheme: Fill puts the classic
// protocol in front of the classic URL (replacing a scheme it already has),
// and ExtractTo reads the protocol back from the scheme while keeping the
// URL as written. Periods are classic whole seconds; ExtractTo rounds them
// down.
//
// Thread-safety: plain values; Fill writes the receiver, ExtractTo only
// reads it.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "gateway/apidef/oas/upstream_service_discovery.h"
#include "gateway/apidef/readable_duration.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef {
struct UptimeTests;
}  // namespace norq::gateway::apidef

namespace norq::gateway::apidef::oas {

struct UptimeTestCommand {
  std::string Name;
  std::string Message;
};
NORQ_RECORD(UptimeTestCommand, "oas", (Name, R"(bson:"name" json:"name")"),
            (Message, R"(bson:"message" json:"message")"));
NORQ_RECORD_EXTERN(UptimeTestCommand)

struct UptimeTest {
  std::string CheckURL;
  ReadableDuration Timeout;
  std::string Method;
  reflect::Map<std::string, std::string> Headers;
  std::string Body;
  reflect::Slice<UptimeTestCommand> Commands;
  bool EnableProxyProtocol = false;

  // Appends one command after the others.
  void AddCommand(std::string name, std::string message);
};
NORQ_RECORD(UptimeTest, "oas", (CheckURL, R"(bson:"url" json:"url")"),
            (Timeout, R"(bson:"timeout" json:"timeout,omitempty")"),
            (Method, R"(bson:"method" json:"method")"),
            (Headers, R"(bson:"headers" json:"headers,omitempty")"),
            (Body, R"(bson:"body" json:"body,omitempty")"),
            (Commands, R"(bson:"commands" json:"commands,omitempty")"),
            (EnableProxyProtocol, R"(bson:"enableProxyProtocol" json:"enableProxyProtocol")"));
NORQ_RECORD_EXTERN(UptimeTest)

struct UptimeTests {
  bool Enabled = false;
  reflect::Ptr<oas::ServiceDiscovery> ServiceDiscovery;
  reflect::Slice<UptimeTest> Tests;
  ReadableDuration HostDownRetestPeriod;
  ReadableDuration LogRetentionPeriod;

  void Fill(const apidef::UptimeTests& classic);
  void ExtractTo(apidef::UptimeTests* classic) const;

  // The URL of a check: the protocol, "://" and the check URL without its
  // own scheme; the check URL unchanged when the protocol is empty.
  static std::string fillCheckURL(std::string_view protocol, std::string_view checkURL);
  // (protocol, check URL): the scheme of url (empty without "://"), and
  // url unchanged.
  static std::pair<std::string, std::string> extractToProtocolAndCheckURL(std::string_view url);
};
NORQ_RECORD(
    UptimeTests, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
    (ServiceDiscovery, R"(bson:"serviceDiscovery,omitempty" json:"serviceDiscovery,omitempty")"),
    (Tests, R"(bson:"tests,omitempty" json:"tests,omitempty")"),
    (HostDownRetestPeriod, R"(bson:"hostDownRetestPeriod" json:"hostDownRetestPeriod,omitempty")"),
    (LogRetentionPeriod, R"(bson:"logRetentionPeriod" json:"logRetentionPeriod,omitempty")"));
NORQ_RECORD_EXTERN(UptimeTests)

}  // namespace norq::gateway::apidef::oas
