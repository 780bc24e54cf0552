/*
 * Turns an analytics record into the text form Timestream takes: every value becomes a name, a
 * type and a string. Settings keys choose what is written and in which order, and the same keys
 * are looked up in the name mappings. Dimensions are read straight from the record, while measures
 * are first gathered under their keys and then picked. Some measures come from the base64 raw
 * messages, which are decoded and read as HTTP heads; a message that can't be read costs only the
 * measures drawn from it, and the record is still mapped.
 */
#include "analytics/ulvos/exporters/timestream_map.h"

#include <algorithm>
#include <utility>

#include "analytics/analytics_record.h"
#include "base/ascii.h"
#include "base/io_errors.h"
#include "base/strconv.h"
#include "encoding/json/base64.h"

namespace norq::analytics::ulvos::exporters {

namespace {

constexpr const char kBigint[] = "BIGINT";
constexpr const char kDouble[] = "DOUBLE";
constexpr const char kVarchar[] = "VARCHAR";
constexpr const char kRawResponse[] = "RawResponse";
constexpr const char kRawResponseSize[] = "RawResponseSize";

// The match is exact and case-sensitive. A key without a mapping is its own name, so an empty map
// leaves the names as the settings spell them.
std::string NameOf(const TimestreamUlvoConf& conf, const std::string& key) {
  auto it = conf.NameMappings.find(key);
  return it == conf.NameMappings.end() ? key : it->second;
}

// The lines of an HTTP head, read as Go's textproto reader does: a line
// ends at "\n", a "\r" before it is dropped; the head must end with an
// empty line.
class HeadReader {
 public:
  // Holds a view only: the text must outlive the reader and the lines it hands out, which point
  // into the same bytes.
  explicit HeadReader(std::string_view data) : data_(data) {}

  // On false neither the position nor *line changes, so a caller's line keeps what it held before.
  bool Line(std::string_view* line) {
    if (at_ >= data_.size()) return false;
    size_t nl = data_.find('\n', at_);
    if (nl == std::string_view::npos) {
      // A last line without its end: Go reads it, then meets the end of
      // the input, so the head is incomplete either way.
      return false;
    }
    std::string_view l = data_.substr(at_, nl - at_);
    // Just one "\r" goes; an empty line may therefore be written "\r\n" or "\n".
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    at_ = nl + 1;
    *line = l;
    return true;
  }
  bool PeekContinuation() const {
    return at_ < data_.size() && (data_[at_] == ' ' || data_[at_] == '\t');
  }

 private:
  std::string_view data_;
  size_t at_ = 0;
};

// "HTTP/1.1", "HTTP/1.0" or "HTTP/x.y" with one digit each.
bool ValidVersion(std::string_view v) {
  if (v == "HTTP/1.1" || v == "HTTP/1.0") return true;
  // The size test comes first and keeps v[5] to v[7] in range: "HTTP/11" has seven characters and
  // stops there.
  return v.size() == 8 && v.substr(0, 5) == "HTTP/" && v[6] == '.' && v[5] >= '0' && v[5] <= '9' &&
         v[7] >= '0' && v[7] <= '9';
}

bool TokenChar(char c) {
  static constexpr std::string_view kSeparators = "()<>@,;:\\\"/[]?={} \t";
  // The range test also drops bytes from 0x80 up, whether char is signed or not.
  return c > 0x20 && c < 0x7f && kSeparators.find(c) == std::string_view::npos;
}

// A request target Go's request reader accepts: "*", an absolute path, an
// authority for CONNECT, or an absolute URL with a scheme.
bool ValidTarget(std::string_view method, std::string_view target) {
  // Two spaces in a row give an empty target: in "GET  HTTP/1.1" the spaces are at 3 and 4, with
  // nothing between them.
  if (target.empty()) return false;
  if (target == "*" || target.front() == '/') return true;
  if (method == "CONNECT") return true;
  size_t colon = target.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  const char first = target.front();
  if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) return false;
  for (char c : target.substr(0, colon)) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '+' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// The header lines up to the empty line that ends the head; continuation
// lines (beginning with a blank) join the field before them.
base::Error ReadFields(HeadReader& in, RawHeaders* out) {
  // There is no field yet for such a line to join. The message keeps the leading blank, since the
  // line is quoted untrimmed.
  if (in.PeekContinuation()) {
    std::string_view line;
    in.Line(&line);
    return base::New("malformed MIME header initial line: " + std::string(line));
  }
  for (;;) {
    std::string_view line;
    if (!in.Line(&line)) return base::ErrUnexpectedEOF;
    // The body after the empty line is never looked at.
    if (line.empty()) return {};
    std::string field(base::TrimASCII(line, " \t"));
    // Folding is undone before the colon is sought, so a colon in a continuation line can't start
    // a new field. However deep the indent, one space joins the parts: "one" and "  two" give "one
    // two".
    while (in.PeekContinuation()) {
      std::string_view more;
      if (!in.Line(&more)) return base::ErrUnexpectedEOF;
      field += ' ';
      field += base::TrimASCII(more, " \t");
    }
    // The first colon splits, so "Host: a:80" keeps "a:80" as its value.
    size_t colon = field.find(':');
    if (colon == std::string::npos) return base::New("malformed MIME header line: " + field);
    // An empty field name is skipped, as Go's reader does.
    if (colon == 0) continue;
    out->Add(std::string_view(field).substr(0, colon),
             std::string(base::TrimASCII(std::string_view(field).substr(colon + 1), " \t")));
  }
}

base::Error ReadRequestHead(std::string_view data, RawHeaders* out) {
  HeadReader in(data);
  std::string_view line;
  if (!in.Line(&line)) return base::ErrUnexpectedEOF;
  const size_t s1 = line.find(' ');
  // A missing first space is carried into s2, so one test covers both no space and a single one,
  // as in "GET /".
  const size_t s2 = s1 == std::string_view::npos ? s1 : line.find(' ', s1 + 1);
  if (s2 == std::string_view::npos) {
    return base::New("malformed HTTP request \"" + std::string(line) + "\"");
  }
  const std::string_view method = line.substr(0, s1);
  const std::string_view target = line.substr(s1 + 1, s2 - s1 - 1);
  // Everything after the second space is the version, so a line with a further space fails
  // ValidVersion.
  const std::string_view proto = line.substr(s2 + 1);
  // all_of is true for an empty range, hence the separate test for an empty method.
  if (method.empty() || !std::all_of(method.begin(), method.end(), TokenChar)) {
    return base::New("invalid method \"" + std::string(method) + "\"");
  }
  if (!ValidVersion(proto)) {
    return base::New("malformed HTTP version \"" + std::string(proto) + "\"");
  }
  if (!ValidTarget(method, target)) {
    return base::New("parse \"" + std::string(target) + "\": invalid URI for request");
  }
  return ReadFields(in, out);
}

base::Error ReadResponseHead(std::string_view data, RawHeaders* out) {
  HeadReader in(data);
  std::string_view line;
  if (!in.Line(&line)) return base::ErrUnexpectedEOF;
  const size_t sp = line.find(' ');
  if (sp == std::string_view::npos) {
    return base::New("malformed HTTP response \"" + std::string(line) + "\"");
  }
  const std::string_view proto = line.substr(0, sp);
  std::string_view status = line.substr(sp + 1);
  while (!status.empty() && status.front() == ' ') status.remove_prefix(1);
  // Without a reason phrase find gives npos and substr takes the rest, so "HTTP/1.0 204" yields
  // "204".
  const std::string_view code = status.substr(0, status.find(' '));
  // The code is checked before the version, which decides the message: "GET / HTTP/1.1" read as a
  // response is reported for the status code "/".
  if (code.size() != 3 ||
      !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return base::New("malformed HTTP status code \"" + std::string(code) + "\"");
  }
  if (!ValidVersion(proto)) {
    return base::New("malformed HTTP version \"" + std::string(proto) + "\"");
  }
  return ReadFields(in, out);
}

// Both kinds of message share these steps and differ in the reader passed for the start line.
// Fields are collected in a local and moved out at the end, so *out is unchanged on failure.
base::Error LoadHeaders(const std::string& raw, RawHeaders* out,
                        base::Error (*read)(std::string_view, RawHeaders*)) {
  std::string decoded;
  if (base::Error err = encoding::json::DecodeBase64(raw, &decoded)) return err;
  RawHeaders headers;
  if (base::Error err = read(decoded, &headers)) return err;
  *out = std::move(headers);
  return {};
}

}  // namespace

void RawHeaders::Add(std::string_view name, std::string value) {
  fields_[base::ToLowerASCII(name)].push_back(std::move(value));
}

// A field that is present but empty looks the same as a missing one.
std::string RawHeaders::Get(std::string_view name) const {
  auto it = fields_.find(base::ToLowerASCII(name));
  return it == fields_.end() || it->second.empty() ? "" : it->second.front();
}

base::Error LoadHeadersFromRawRequest(const std::string& raw, RawHeaders* out) {
  return LoadHeaders(raw, out, &ReadRequestHead);
}

base::Error LoadHeadersFromRawResponse(const std::string& raw, RawHeaders* out) {
  return LoadHeaders(raw, out, &ReadResponseHead);
}

std::string mapToVarChar(const reflect::Map<std::string, std::string>& m) {
  std::string out;
  bool first = true;
  for (const auto& [key, value] : m) {
    if (!first) out += ';';
    first = false;
    out += key;
    out += ':';
    out += value;
  }
  return out;
}

std::vector<TimestreamDimension> GetAnalyticsRecordDimensions(const TimestreamUlvoConf& conf,
                                                              const AnalyticsRecord& r) {
  // The table points into r and copies nothing; a value is copied only when its key is listed. A
  // new dimension needs an entry here.
  const std::map<std::string_view, const std::string*> values = {
      {"Method", &r.Method},   {"Host", &r.Host},     {"Path", &r.Path},
      {"RawPath", &r.RawPath}, {"APIKey", &r.APIKey}, {"APIVersion", &r.APIVersion},
      {"APIName", &r.APIName}, {"APIID", &r.APIID},   {"OrgID", &r.OrgID},
      {"OauthID", &r.OauthID},
  };
  std::vector<TimestreamDimension> out;
  for (const std::string& key : conf.Dimensions) {
    auto it = values.find(key);
    // Unknown keys and empty values are passed over silently, whatever WriteZeroValues says.
    if (it == values.end() || it->second->empty()) continue;
    out.push_back({NameOf(conf, key), *it->second, kVarchar});
  }
  return out;
}

std::vector<TimestreamMeasureValue> GetAnalyticsRecordMeasures(const TimestreamUlvoConf& conf,
                                                               const AnalyticsRecord& r) {
  // Keyed by the settings key and not by the mapped name, because conf.Measures is looked up in it
  // below.
  std::map<std::string, TimestreamMeasureValue> produced;
  const auto number = [&](const std::string& key, std::string text, bool zero, const char* type) {
    // WriteZeroValues governs numbers only; an empty text is always left out.
    if (!zero || conf.WriteZeroValues) produced[key] = {NameOf(conf, key), std::move(text), type};
  };
  const auto text = [&](const std::string& key, const std::string& value) {
    if (!value.empty()) produced[key] = {NameOf(conf, key), value, kVarchar};
  };
  const auto floating = [&](const std::string& key, double v) {
    number(key, base::FormatFloat(v, 'f', -1, 64), v == 0, kDouble);
  };
  const auto integer = [&](const std::string& key, int64_t v) {
    number(key, std::to_string(v), v == 0, kBigint);
  };

  // Calls number directly because integer takes an int64_t, which would turn an unsigned id above
  // 9223372036854775807 negative.
  number("GeoData.City.GeoNameID", std::to_string(r.Geo.City.GeoNameID), r.Geo.City.GeoNameID == 0,
         kBigint);
  floating("GeoData.Location.Latitude", r.Geo.Location.Latitude);
  floating("GeoData.Location.Longitude", r.Geo.Location.Longitude);

  integer("ContentLength", r.ContentLength);
  integer("ResponseCode", r.ResponseCode);
  integer("RequestTime", r.RequestTime);
  integer("NetworkStats.OpenConnections", r.Network.OpenConnections);
  integer("NetworkStats.ClosedConnection", r.Network.ClosedConnection);
  integer("NetworkStats.BytesIn", r.Network.BytesIn);
  integer("NetworkStats.BytesOut", r.Network.BytesOut);
  integer("Latency.Total", r.Latency.Total);
  integer("Latency.Upstream", r.Latency.Upstream);
  RawHeaders headers;
  // An error counts as true, so the negation means the head was read. The decoding is skipped
  // entirely when the setting is off.
  if (conf.WriteRateLimit && !LoadHeadersFromRawResponse(r.RawResponse, &headers)) {
    // Settings key first, header name second. The keys must match the settings byte for byte,
    // including "RateLimit" in one and "Ratelimit" in the others.
    for (const auto& [key, header] : {std::pair{"RateLimit.Limit", "X-Ratelimit-Limit"},
                                      std::pair{"Ratelimit.Remaining", "X-Ratelimit-Remaining"},
                                      std::pair{"Ratelimit.Reset", "X-Ratelimit-Reset"}}) {
      int64_t v = 0;
      if (!base::ParseInt(headers.Get(header), 10, 64, &v)) integer(key, v);
    }
  }

  std::string country = r.Geo.Country.ISOCode;
  std::string city = mapToVarChar(r.Geo.City.Names);
  RawHeaders request;
  // The request is decoded only if something is missing, and each of the two is filled on its own.
  // A city from the header is plain text such as "London", not the "en:London" form of the record.
  if (conf.ReadGeoFromRequest && (country.empty() || city.empty()) &&
      !LoadHeadersFromRawRequest(r.RawRequest, &request)) {
    if (country.empty()) country = request.Get("Cloudfront-Viewer-Country");
    if (city.empty()) city = request.Get("Cloudfront-Viewer-City");
  }
  text("UserAgent", r.UserAgent);
  text("RawRequest", r.RawRequest);
  text("IPAddress", r.IPAddress);
  text("GeoData.Country.ISOCode", country);
  text("GeoData.City.Names", city);
  text("GeoData.Location.TimeZone", r.Geo.Location.TimeZone);

  std::vector<TimestreamMeasureValue> out;
  bool rawResponse = false;
  for (const std::string& key : conf.Measures) {
    // RawResponse is never in produced. It is only noted here, so its pieces come last wherever it
    // is listed, and once even if it is listed twice.
    if (key == kRawResponse) rawResponse = true;
    auto it = produced.find(key);
    if (it != produced.end()) out.push_back(it->second);
  }
  if (rawResponse) {
    const std::string& raw = r.RawResponse;
    // Rounds up: 5000 bytes give 7047 / 2048 = 3 pieces, 2048 give 1 and 0 give 0.
    const size_t pieces =
        (raw.size() + kTimestreamRawResponsePiece - 1) / kTimestreamRawResponsePiece;
    // Counts pieces, not bytes, and bypasses number, so a size of 0 is written too.
    out.push_back({NameOf(conf, kRawResponseSize), std::to_string(pieces), kBigint});
    const std::string name = NameOf(conf, kRawResponse);
    for (size_t i = 0; i < pieces; ++i) {
      // The index follows the mapped name: RawResponse mapped to "raw" gives "raw0", "raw1".
      // substr stops at the end, so the last of 5000 bytes starts at 4096 and holds 904.
      out.push_back({name + std::to_string(i),
                     raw.substr(i * kTimestreamRawResponsePiece, kTimestreamRawResponsePiece),
                     kVarchar});
    }
  }
  return out;
}

TimestreamRecord MapAnalyticRecord2TimestreamMultimeasureRecord(const TimestreamUlvoConf& conf,
                                                                const AnalyticsRecord& record) {
  TimestreamRecord out;
  out.Dimensions = GetAnalyticsRecordDimensions(conf, record);
  out.MeasureName = kTimestreamMeasureName;
  out.MeasureValueType = "MULTI";
  out.MeasureValues = GetAnalyticsRecordMeasures(conf, record);
  // The number and TimeUnit below must change together.
  out.Time = std::to_string(record.TimeStamp.UnixNano());
  out.TimeUnit = "NANOSECONDS";
  return out;
}

}  // namespace norq::analytics::ulvos::exporters
