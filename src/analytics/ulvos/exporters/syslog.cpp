#include "analytics/ulvos/exporters/syslog.h"

#include <map>

#include "analytics/analytics_record.h"
#include "analytics/logger/log.h"
#include "analytics/ulvos/ulvo_env.h"

namespace norq::analytics::ulvos::exporters {

namespace {

// A line feed would end the frame over TCP, and a CR or a NUL ends the
// line for many daemons: each becomes a backslash and a letter or digit,
// so that a record's text cannot add a forged entry of its own.
std::string EscapeLineBreaks(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\0') {
      out += "\\0";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string syslogMessage(const AnalyticsRecord& r) {
  const std::map<std::string, std::string> entries{
      {"timestamp", r.TimeStamp.String()},
      {"method", r.Method},
      {"path", r.Path},
      {"raw_path", r.RawPath},
      {"response_code", std::to_string(r.ResponseCode)},
      {"alias", r.Alias},
      {"api_key", r.APIKey},
      {"api_version", r.APIVersion},
      {"api_name", r.APIName},
      {"api_id", r.APIID},
      {"org_id", r.OrgID},
      {"oauth_id", r.OauthID},
      {"raw_request", r.RawRequest},
      {"request_time_ms", std::to_string(r.RequestTime)},
      {"raw_response", r.RawResponse},
      {"ip_address", r.IPAddress},
      {"host", r.Host},
      {"content_length", std::to_string(r.ContentLength)},
      {"user_agent", r.UserAgent},
  };
  std::string text = "map[";
  bool first = true;
  for (const auto& [key, value] : entries) {
    if (!first) text += ' ';
    first = false;
    text += key + ":" + EscapeLineBreaks(value);
  }
  text += "]";
  return text;
}

std::string SyslogUlvo::GetEnvPrefix() const { return syslogConf ? syslogConf->EnvPrefix : ""; }

base::Error SyslogUlvo::Init(const reflect::Dynamic& settings) {
  syslogConf = std::make_shared<SyslogConf>();
  log_ = analytics::logger::Log().WithField("prefix", syslogPrefix);
  if (base::Error err = loadUlvoConf(*this, log_, settings, syslogConf.get(), syslogDefaultENV)) {
    return err;
  }
  if (base::Error err = initConfigs()) return err;
  if (base::Error err = initWriter()) return err;
  // append, not +: GCC 12 at -O2 warns falsely (-Warray-bounds) on + here.
  log_.Info(GetName().append(" Initialized"));
  return {};
}

base::Error SyslogUlvo::initConfigs() {
  SyslogConf& c = *syslogConf;
  if (c.Transport.empty()) {
    c.Transport = "udp";
    log_.Info("No Transport given, using 'udp'");
  }
  if (c.Transport == "tls") {
    // There are no TLS settings: the connection would be plain text.
    const std::string msg = "syslog over 'tls' is not supported; use 'udp' or 'tcp'";
    log_.Error(msg);
    return base::New(msg);
  }
  if (c.Transport != "udp" && c.Transport != "tcp") {
    const std::string msg =
        "Chosen invalid Transport type.  Please use a supported Transport type for Syslog";
    log_.Error(msg);
    return base::New(msg);
  }
  if (c.NetworkAddr.empty()) {
    c.NetworkAddr = kSyslogDefaultAddr;
    log_.Infof("No host given, using '%s'", c.NetworkAddr);
  }
  if (c.LogLevel == 0) log_.Warn("Using Log Level 0 (KERNEL) for Syslog ulvo");
  return {};
}

base::Error SyslogUlvo::initWriter() {
  const SyslogConf& c = *syslogConf;
  const int priority =
      c.LogLevel < 0 || c.LogLevel > kSyslogMaxPriority ? -1 : static_cast<int>(c.LogLevel);
  if (base::Error err = SyslogWriter::Dial(c.Transport, c.NetworkAddr, priority,
                                           c.Tag.empty() ? syslogPrefix : c.Tag, &writer)) {
    log_.Error("failed to connect to Syslog Daemon: " + err.Message());
    return base::Errorf("failed to connect to Syslog Daemon: %w", err);
  }
  return {};
}

base::Error SyslogUlvo::WriteData(const base::Context& ctx, const Batch& records) {
  if (!writer) return base::New("syslog: WriteData before a successful Init");
  log_.Debug("Attempting to write " + std::to_string(records.size()) + " records...");
  int64_t skipped = 0, failed = 0;
  base::Error first;
  size_t next = 0;
  while (next < records.size()) {
    if (ctx.IsDone()) {
      if (!first) first = ctx.Err();
      break;
    }
    const AnalyticsRecord* r = records[next++].As<AnalyticsRecord>();
    if (r == nullptr) {
      ++skipped;
      continue;
    }
    // A frame lost even after the writer's reconnection fails the batch
    // once the others are sent; a stalled daemon, or the caller's end,
    // would cost each later record the same wait, so the rest is left.
    if (base::Error err = writer->Write(ctx, syslogMessage(*r))) {
      if (++failed == 1) first = err;
      if (base::Is(err, ErrSyslogTimeout) || ctx.IsDone()) break;
    }
  }
  if (skipped > 0) log_.Warnf("skipped %d elements that are not analytics records", skipped);
  const int64_t unwritten = failed + static_cast<int64_t>(records.size() - next);
  if (unwritten > 0) {
    return base::Errorf("syslog: %d of %d records not written: %w", unwritten,
                        static_cast<int64_t>(records.size()), first);
  }
  log_.Info("Purged " + std::to_string(records.size()) + " records...");
  return {};
}

}  // namespace norq::analytics::ulvos::exporters
