/*
 * Turns one analytics record into a line of text for InfluxDB. A table of named values is built
 * from the record, and the caller's tag and field names are looked up in it. Tags and fields then
 * take separate paths: a tag is flattened to text, while a field keeps its kind, and each path has
 * its own escaping. The output is written only once at least one field has been found.
 */
#include "analytics/ulvos/exporters/influx_point.h"

#include <algorithm>
#include <map>
#include <variant>

#include "analytics/analytics_record.h"
#include "encoding/json/string_codec.h"

namespace norq::analytics::ulvos::exporters {

namespace {

using Value = std::variant<std::string, int64_t, base::Time>;

std::map<std::string, Value> Table(const AnalyticsRecord& r, bool withLatency) {
  std::map<std::string, Value> t = {
      {"method", r.Method},
      {"path", r.Path},
      {"response_code", r.ResponseCode},
      {"api_key", r.APIKey},
      {"time_stamp", r.TimeStamp},
      {"api_version", r.APIVersion},
      {"api_name", r.APIName},
      {"api_id", r.APIID},
      {"org_id", r.OrgID},
      {"oauth_id", r.OauthID},
      {"raw_request", r.RawRequest},
      {"request_time", r.RequestTime},
      {"raw_response", r.RawResponse},
      {"ip_address", r.IPAddress},
  };
  // Without these two entries, either name counts as unknown in influxLine: as a tag it reads
  // "null", as a field it is dropped.
  if (withLatency) {
    t.emplace("total_latency", r.Latency.Total);
    t.emplace("upstream_latency", r.Latency.Upstream);
  }
  return t;
}

// The JSON text of the value with every leading and trailing quote gone.
std::string TagText(const Value* v) {
  if (v == nullptr) return "null";
  std::string json;
  if (const auto* s = std::get_if<std::string>(v)) {
    encoding::json::AppendQuoted(json, *s, true);
  } else if (const auto* i = std::get_if<int64_t>(v)) {
    json = std::to_string(*i);
  } else {
    json = "\"" + std::get<base::Time>(*v).FormatRFC3339Nano() + "\"";
  }
  size_t b = json.find_first_not_of('"');
  // Nothing but quotes, as an empty string encodes to, gives empty text, which makes influxLine
  // drop the tag.
  if (b == std::string::npos) return "";
  return json.substr(b, json.find_last_not_of('"') - b + 1);
}

// Line-protocol escapes of measurement names, tag keys and values, and
// field keys: commas, equals signs and blanks.
void AppendEscaped(std::string* out, const std::string& s) {
  for (char c : s) {
    if (c == ',' || c == '=' || c == ' ') out->push_back('\\');
    // A raw line break would end the point, so it becomes a backslash and the letter n.
    if (c == '\n') {
      *out += "\\n";
      continue;
    }
    out->push_back(c);
  }
}

void AppendStringField(std::string* out, const std::string& s) {
  out->push_back('"');
  for (char c : s) {
    // Inside quotes only these two characters need a backslash; commas and blanks stay as they
    // are.
    if (c == '"' || c == '\\') out->push_back('\\');
    out->push_back(c);
  }
  out->push_back('"');
}

}  // namespace

base::Error influxLine(const AnalyticsRecord& r, const std::vector<std::string>& tags,
                       const std::vector<std::string>& fields, bool withLatency,
                       const base::Time& now, std::string* out) {
  const auto table = Table(r, withLatency);
  auto find = [&](const std::string& name) -> const Value* {
    auto it = table.find(name);
    return it == table.end() ? nullptr : &it->second;
  };
  // Tags sorted by key, as InfluxDB stores them.
  std::map<std::string, std::string> tagValues;
  // The map also folds a tag name listed twice into one tag.
  for (const std::string& name : tags) tagValues[name] = TagText(find(name));
  std::string line = "analytics";
  for (const auto& [k, v] : tagValues) {
    if (v.empty() || k.empty()) continue;
    line += ",";
    AppendEscaped(&line, k);
    line += "=";
    AppendEscaped(&line, v);
  }
  std::string fieldText;
  for (const std::string& name : fields) {
    const Value* v = find(name);
    if (v == nullptr) continue;
    if (!fieldText.empty()) fieldText += ",";
    AppendEscaped(&fieldText, name);
    fieldText += "=";
    if (const auto* s = std::get_if<std::string>(v)) {
      AppendStringField(&fieldText, *s);
    } else if (const auto* i = std::get_if<int64_t>(v)) {
      // Without the "i" InfluxDB would store the number as a float; 17 is written as 17i.
      fieldText += std::to_string(*i) + "i";
    } else {
      AppendStringField(&fieldText, std::get<base::Time>(*v).FormatRFC3339Nano());
    }
  }
  // Returns before *out is assigned, so a refused record leaves the caller's string as it was.
  if (fieldText.empty()) return base::New("point without fields is unsupported");
  *out = line + " " + fieldText + " " + std::to_string(now.UnixNano() / 1000);
  return {};
}

}  // namespace norq::analytics::ulvos::exporters
