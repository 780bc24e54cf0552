/*
 * Converts uptime checks and their settings between the classic form and the OAS form. The
 * protocol and URL of a classic check are merged into one URL by fillCheckURL; on the way back
 * extractToProtocolAndCheckURL reads the protocol from that URL, which is itself stored whole.
 * Periods are durations here and seconds in the classic config, while a check's timeout is carried
 * over in nanoseconds.
 */
#include "gateway/apidef/oas/upstream_uptime_tests.h"

#include "gateway/apidef/oas/duration_seconds.h"
#include "gateway/apidef/oas/oas_frame.h"
#include "gateway/apidef/uptime_tests.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(UptimeTestCommand)
NORQ_RECORD_INSTANCE(UptimeTest)
NORQ_RECORD_INSTANCE(UptimeTests)

namespace {

constexpr std::string_view kSchemeSeparator = "://";

}  // namespace

void UptimeTest::AddCommand(std::string name, std::string message) {
  Commands.push_back({std::move(name), std::move(message)});
}

void UptimeTests::Fill(const apidef::UptimeTests& classic) {
  Tests.SetNil();
  for (const apidef::HostCheckObject& check : classic.CheckList) {
    UptimeTest t;
    t.CheckURL = fillCheckURL(check.Protocol, check.CheckURL);
    t.Timeout = ReadableDuration(check.Timeout.Nanoseconds());
    t.Method = check.Method;
    t.Headers = check.Headers;
    t.Body = check.Body;
    for (const apidef::CheckCommand& c : check.Commands) t.AddCommand(c.Name, c.Message);
    t.EnableProxyProtocol = check.EnableProxyProtocol;
    Tests.push_back(std::move(t));
  }
  // Needs the finished Tests list: with no checks this is false even if the classic side is not
  // disabled, and ExtractTo would then write Disabled as true.
  Enabled = !Tests.empty() && !classic.Disabled;
  fillBlock(ServiceDiscovery,
            [&](oas::ServiceDiscovery& sd) { sd.Fill(classic.Config.ServiceDiscovery); });
  LogRetentionPeriod = durationFromSeconds(classic.Config.ExpireUptimeAnalyticsAfter);
  HostDownRetestPeriod = durationFromSeconds(classic.Config.RecheckWait);
}

void UptimeTests::ExtractTo(apidef::UptimeTests* classic) const {
  classic->Disabled = !Enabled;
  extractBlock(ServiceDiscovery, [&](const oas::ServiceDiscovery& sd) {
    sd.ExtractTo(&classic->Config.ServiceDiscovery);
  });
  classic->Config.ExpireUptimeAnalyticsAfter = floorSeconds(LogRetentionPeriod);
  classic->Config.RecheckWait = floorSeconds(HostDownRetestPeriod);
  classic->CheckList.SetNil();
  for (const UptimeTest& t : Tests) {
    apidef::HostCheckObject check;
    check.CheckURL = t.CheckURL;
    check.Protocol = extractToProtocolAndCheckURL(t.CheckURL).first;
    check.Timeout = base::Duration(t.Timeout.Nanoseconds());
    check.Method = t.Method;
    check.Headers = t.Headers;
    check.Body = t.Body;
    for (const UptimeTestCommand& c : t.Commands) {
      check.Commands.push_back({c.Name, c.Message});
    }
    check.EnableProxyProtocol = t.EnableProxyProtocol;
    classic->CheckList.push_back(std::move(check));
  }
}

std::string UptimeTests::fillCheckURL(std::string_view protocol, std::string_view checkURL) {
  if (protocol.empty()) return std::string(checkURL);
  std::string out(protocol);
  out += kSchemeSeparator;
  const size_t first = checkURL.find(kSchemeSeparator);
  if (first == std::string_view::npos) {
    out += checkURL;
    return out;
  }
  // Only the piece between the first and any second separator is kept,
  // as strings.Split would hand it over.
  std::string_view rest = checkURL.substr(first + kSchemeSeparator.size());
  out += rest.substr(0, rest.find(kSchemeSeparator));
  return out;
}

std::pair<std::string, std::string> UptimeTests::extractToProtocolAndCheckURL(
    std::string_view url) {
  const size_t sep = url.find(kSchemeSeparator);
  std::string protocol =
      sep == std::string_view::npos ? std::string() : std::string(url.substr(0, sep));
  return {std::move(protocol), std::string(url)};
}

}  // namespace norq::gateway::apidef::oas
