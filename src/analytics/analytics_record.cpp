/*
 * Implements the operations on one analytics record: deriving GraphQL and MCP records, trimming
 * raw data, setting the expiry, looking up the location and clearing ignored fields. The
 * conversions copy the record and leave the source alone, while the other operations change it in
 * place. Lookup and field errors are logged and not returned, so a caller does not learn of them.
 */
#include "analytics/analytics_record.h"

#include <optional>

#include "analytics/geoip_reader.h"
#include "analytics/graph_record.h"
#include "analytics/logger/log.h"
#include "base/gofmt.h"

namespace norq::analytics {

NORQ_RECORD_INSTANCE(AnalyticsRecord)

NORQ_RECORD_SPECIAL_MEMBERS_DEFAULT(AnalyticsRecord);

namespace {

// A record left at zero for 0 seconds: 100 years of 365 days.
constexpr int64_t kDefaultExpirySeconds = int64_t(36500) * 24 * 3600;

std::string OperationTypeName(GraphQLOperations op) {
  switch (op) {
    case GraphQLOperations::OperationQuery:
      return "Query";
    case GraphQLOperations::OperationMutation:
      return "Mutation";
    case GraphQLOperations::OperationSubscription:
      return "Subscription";
    default:
      return "";
  }
}

}  // namespace

// The size counts bytes, and 0 gives an empty string.
std::string trimString(size_t size, const std::string& value) {
  if (size >= value.size()) return value;
  return value.substr(0, size);
}

std::string AnalyticsRecord::TableName() const {
  return CollectionName.empty() ? kDefaultAnalyticsTable : CollectionName;
}

// A record without GraphQL data yields a default GraphRecord, so callers have to check IsGraphQL
// themselves to tell the two cases apart.
GraphRecord AnalyticsRecord::ToGraphRecord() const {
  GraphRecord r;
  if (!GraphQLStats.IsGraphQL) return r;
  r.AnalyticsRecord = *this;
  r.Types = GraphQLStats.Types;
  r.RootFields = GraphQLStats.RootFields;
  r.Errors = GraphQLStats.Errors;
  r.Variables = GraphQLStats.Variables;
  // An HTTP failure counts as well: a 502 marks the record even when no GraphQL error was
  // reported.
  r.HasErrors = GraphQLStats.HasErrors || ResponseCode >= 400;
  r.OperationType = OperationTypeName(GraphQLStats.OperationType);
  return r;
}

MCPRecord AnalyticsRecord::ToMCPRecord() const {
  MCPRecord r;
  if (!MCPStats.IsMCP) return r;
  r.AnalyticsRecord = *this;
  r.JSONRPCMethod = MCPStats.JSONRPCMethod;
  r.PrimitiveType = MCPStats.PrimitiveType;
  r.PrimitiveName = MCPStats.PrimitiveName;
  return r;
}

void AnalyticsRecord::TrimRawData(size_t size) {
  RawResponse = trimString(size, RawResponse);
  RawRequest = trimString(size, RawRequest);
}

// Zero selects the default of 3,153,600,000 seconds, which is why that constant is computed in 64
// bits. A negative count gives an expiry in the past.
void AnalyticsRecord::SetExpiry(int64_t expiresInSeconds) {
  int64_t seconds = expiresInSeconds == 0 ? kDefaultExpirySeconds : expiresInSeconds;
  // Seconds are added to the Unix time rather than as a Duration, which a
  // count beyond 292 years would overflow.
  base::Time now = base::Time::Now();
  ExpireAt = base::Time::Unix(now.Unix() + seconds, now.Nanosecond()).Local();
}

// Geo changes only after a successful lookup. Without a reader, after an error or when nothing is
// found, it keeps its earlier value.
void AnalyticsRecord::GetGeo(const std::string& ipStr, const GeoIPReader* reader) {
  if (reader == nullptr) return;
  auto& log = logger::Log();
  std::optional<GeoData> geo;
  if (base::Error err = GeoIPLookup(ipStr, *reader, &geo)) {
    log.Error("GeoIP Failure (not recorded): " + err.Message());
    return;
  }
  if (!geo) return;
  auto en = geo->City.Names.find("en");
  log.Debug("ISO Code: " + geo->Country.ISOCode);
  log.Debug("City: " + (en == geo->City.Names.end() ? std::string() : en->second));
  log.Debugf("Lat: %v", geo->Location.Latitude);
  log.Debugf("Lon: %v", geo->Location.Longitude);
  log.Debug("TZ: " + geo->Location.TimeZone);
  // The move comes last because the log lines above still read from geo.
  Geo = std::move(*geo);
}

void AnalyticsRecord::RemoveIgnoredFields(const std::vector<std::string>& ignoreFields) {
  const reflect::TypeInfo& t = reflect::TypeOf<AnalyticsRecord>();
  // Supplies the zero value for each cleared field, so one copy routine works for all field types.
  static const AnalyticsRecord zero;
  auto& log = logger::Log();
  for (const std::string& name : ignoreFields) {
    bool found = false;
    for (const reflect::Field& f : t.Fields()) {
      if (f.tag.Get("json") != name) continue;
      // Set before the export check, so a field that exists but cannot be cleared is not also
      // reported as missing.
      found = true;
      // As Go's reflection, an unexported field cannot be set.
      if (!f.Exported()) {
        log.Error("Unable to ignore " + f.name + " field: cannot set unexported field");
        continue;
      }
      f.Type().Copy(f.Address(this), f.Address(&zero));
    }
    if (!found) {
      log.Error("Error looking for field + " + name + " in AnalyticsRecord struct: not found.");
    }
  }
}

}  // namespace norq::analytics
