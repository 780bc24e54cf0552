/*
 * Writes the analytics records of a batch either as JSON lines straight to standard output or as
 * entries of the logger. Init loads the settings into conf and must come before WriteData, which
 * picks the mode from conf->Format. In JSON mode a copy of the record passes through
 * transformHTTPPayload, unless the legacy format is set, and then through stdOutJSONLine and
 * WriteAll.
 */
#include "analytics/ulvos/exporters/stdout.h"

#include <unistd.h>

#include <cerrno>
#include <map>

#include "analytics/analytics_record.h"
#include "analytics/logger/log.h"
#include "analytics/ulvos/ulvo_env.h"
#include "base/gofmt.h"
#include "encoding/json/encode.h"
#include "encoding/json/indent.h"
#include "encoding/json/scanner.h"
#include "reflect/go_format.h"

namespace norq::analytics::ulvos::exporters {

namespace {

// The JSON line's own key for a field that cannot be encoded; a record
// field of that name moves under "fields." like the other reserved keys.
constexpr const char kFieldErrorKey[] = "log_error";

std::string JSONString(const std::string& s) {
  std::string out;
  encoding::json::Marshal(s, &out);
  return out;
}

void WriteAll(std::string_view line) {
  // write may accept only part of the line, so the loop goes on from the first unsent byte; a call
  // interrupted by a signal is repeated.
  while (!line.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, line.data(), line.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    line.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

std::string removeWhitespaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // "a\r\nb" becomes "a b". The bytes of multi-byte UTF-8 characters are above 0x7F and never
  // match, so they pass whole.
  for (char c : text) {
    if (c == '\n') {
      out += ' ';
    } else if (c != '\r' && c != '\t') {
      out += c;
    }
  }
  return out;
}

std::string transformHTTPPayload(std::string_view raw) {
  if (raw.empty()) return std::string(raw);
  const size_t sep = raw.find("\r\n\r\n");
  if (sep != std::string_view::npos) {
    const std::string_view head = raw.substr(0, sep), body = raw.substr(sep + 4);
    std::string compact;
    // Both calls return an error, so "!" means success. Compact drops white space only between
    // tokens, so a JSON body keeps the spaces inside its strings; an empty body is not JSON and is
    // treated as plain text below.
    if (!encoding::json::Validate(body) && !encoding::json::Compact(&compact, body)) {
      return removeWhitespaces(head) + " " + compact;
    }
  }
  return removeWhitespaces(raw);
}

std::string stdOutJSONLine(const AnalyticsRecord& record, const std::string& fieldName,
                           const base::Time& now) {
  std::string recordJSON;
  if (base::Error err = encoding::json::Marshal(record, &recordJSON)) {
    // An empty recordJSON marks the failure further down, so partial output must go.
    recordJSON.clear();
  }
  // The map sorts its keys, so the order of the members does not depend on the order of insertion.
  std::map<std::string, std::string> members{{"level", JSONString("info")},
                                             {"msg", JSONString("")},
                                             {"time", JSONString(now.FormatRFC3339())}};
  std::string key = fieldName;
  if (key == "time" || key == "msg" || key == "level" || key == kFieldErrorKey) {
    key = "fields." + key;
  }
  if (recordJSON.empty()) {
    members[kFieldErrorKey] = JSONString("failed to encode field \"" + key + "\"");
  } else {
    members[key] = recordJSON;
  }
  std::string line = "{";
  for (const auto& [k, v] : members) {
    if (line.size() > 1) line += ',';
    line += JSONString(k) + ":" + v;
  }
  line += "}\n";
  return line;
}

std::string StdOutUlvo::GetEnvPrefix() const { return conf ? conf->EnvPrefix : ""; }

base::Error StdOutUlvo::Init(const reflect::Dynamic& settings) {
  log_ = analytics::logger::Log().WithField("prefix", stdOutPrefix);
  conf = std::make_shared<StdOutConf>();
  if (base::Error err = loadUlvoConf(*this, log_, settings, conf.get(), stdOutDefaultENV)) {
    return err;
  }
  if (conf->LogFieldName.empty()) conf->LogFieldName = kStdOutDefaultLogFieldName;
  // append, not +: GCC 12 at -O2 warns falsely (-Warray-bounds) on + here.
  log_.Info(GetName().append(" Initialized"));
  return {};
}

base::Error StdOutUlvo::WriteData(const base::Context& ctx, const Batch& records) {
  if (!conf) return base::New("stdout: WriteData before Init");
  log_.Debug("Attempting to write " + std::to_string(records.size()) + " records...");
  // The match is exact: "JSON" or an empty format selects the logger.
  const bool jsonMode = conf->Format == "json";
  int64_t skipped = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    // Checked before each record: with 3 records and the end seen at i = 1, the error says 2 of 3.
    if (ctx.IsDone()) {
      return base::Errorf("stdout: %d of %d records not written: %w",
                          static_cast<int64_t>(records.size() - i),
                          static_cast<int64_t>(records.size()), ctx.Err());
    }
    const AnalyticsRecord* r = records[i].As<AnalyticsRecord>();
    if (r == nullptr) {
      ++skipped;
      continue;
    }
    if (jsonMode) {
      // The payload rewrite must not touch the batch's own record, so it works on a copy.
      AnalyticsRecord copy = *r;
      if (!conf->UseLegacyPayloadFormat) {
        copy.RawRequest = transformHTTPPayload(copy.RawRequest);
        copy.RawResponse = transformHTTPPayload(copy.RawResponse);
      }
      WriteAll(stdOutJSONLine(copy, conf->LogFieldName, base::Time::Now().UTC()));
    } else {
      log_.WithField(conf->LogFieldName, base::Sprintf("%v", *r)).Info("");
    }
  }
  if (skipped > 0) log_.Warnf("skipped %d elements that are not analytics records", skipped);
  // The total is the batch size and so includes the skipped elements.
  log_.Info("Purged " + std::to_string(records.size()) + " records...");
  return {};
}

}  // namespace norq::analytics::ulvos::exporters
