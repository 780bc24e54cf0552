// AnalyticsRecord: one request that an API gateway proxied, as gateways
// push it (a JSON array of these) and as the analytics writers store it.
//
// The one description below carries all three stored forms: `json` tags
// are the wire keys (every key always written), `bson` tags or the lower-
// cased field names the document keys, and `velmar` tags the ORM's column
// settings ("-:all" parts are never columns; with the SQL writers' JSON-tag
// and auto-embedding options the remaining fields give the raw table's
// columns). `id` and `CollectionName` never travel as JSON.
//
// Thread-safety: a plain value; one task owns a record at a time. The
// NetworkStats counters are the exception documented there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analytics/geo_data.h"
#include "analytics/graphql_stats.h"
#include "analytics/network_stats.h"
#include "base/time.h"
#include "persistent/model/object_id.h"
#include "reflect/describe.h"

namespace norq::analytics {

class GeoIPReader;
struct GraphRecord;
struct MCPRecord;

// The raw records' collection and table when no writer names another.
inline constexpr const char kDefaultAnalyticsTable[] = "vorl_analytics";

struct AnalyticsRecord {
  NORQ_RECORD_SPECIAL_MEMBERS(AnalyticsRecord);

  persistent::model::ObjectID id;
  std::string Method;
  std::string Host;
  std::string Path;
  std::string RawPath;
  int64_t ContentLength = 0;
  std::string UserAgent;
  int64_t Day = 0;
  int64_t Month = 0;
  int64_t Year = 0;
  int64_t Hour = 0;
  // -1 marks a record that carries only network figures.
  int64_t ResponseCode = 0;
  std::string APIKey;
  base::Time TimeStamp;
  std::string APIVersion;
  std::string APIName;
  std::string APIID;
  std::string OrgID;
  std::string OauthID;
  int64_t RequestTime = 0;
  std::string RawRequest;
  std::string RawResponse;
  std::string IPAddress;
  GeoData Geo;
  NetworkStats Network;
  analytics::Latency Latency;
  reflect::Slice<std::string> Tags;
  std::string Alias;
  bool TrackPath = false;
  base::Time ExpireAt;
  std::string ApiSchema;
  std::string OriginalPath;
  std::string ListenPath;
  analytics::GraphQLStats GraphQLStats;
  analytics::MCPStats MCPStats;
  // In memory only: the collection a MongoDB writer stores the record in.
  std::string CollectionName;

  // The stored-record operations.
  std::string TableName() const;
  persistent::model::ObjectID GetObjectID() const { return id; }
  void SetObjectID(persistent::model::ObjectID oid) { id = std::move(oid); }

  bool IsGraphRecord() const { return GraphQLStats.IsGraphQL; }
  bool IsMCPRecord() const { return MCPStats.IsMCP; }
  GraphRecord ToGraphRecord() const;
  MCPRecord ToMCPRecord() const;

  // The 42 CSV header names, and this record's 42 values in that order.
  std::vector<std::string> GetFieldNames() const;
  std::vector<std::string> GetLineValues() const;

  // Cuts RawResponse, then RawRequest, to at most size bytes.
  void TrimRawData(size_t size);
  // ExpireAt = now + expiresInSeconds; 0 means 36,500 days.
  void SetExpiry(int64_t expiresInSeconds);
  // Fills Geo from the database; does nothing without a reader. A lookup
  // failure is logged and leaves Geo as it was.
  void GetGeo(const std::string& ipStr, const GeoIPReader* reader);
  // Resets each top-level field whose JSON key equals one of the names.
  void RemoveIgnoredFields(const std::vector<std::string>& ignoreFields);
};
NORQ_RECORD(AnalyticsRecord, "analytics", (id, R"(bson:"_id" velmar:"-:all")"),
            (Method, R"(json:"method" velmar:"column:method")"),
            (Host, R"(json:"host" velmar:"column:host")"),
            (Path, R"(json:"path" velmar:"column:path")"),
            (RawPath, R"(json:"raw_path" velmar:"column:rawpath")"),
            (ContentLength, R"(json:"content_length" velmar:"column:contentlength")"),
            (UserAgent, R"(json:"user_agent" velmar:"column:useragent")"), (Day, R"(json:"day")"),
            (Month, R"(json:"month")"), (Year, R"(json:"year")"), (Hour, R"(json:"hour")"),
            (ResponseCode, R"(json:"response_code" velmar:"column:responsecode")"),
            (APIKey, R"(json:"api_key" velmar:"column:apikey")"),
            (TimeStamp, R"(json:"timestamp" velmar:"column:timestamp")"),
            (APIVersion, R"(json:"api_version" velmar:"column:apiversion")"),
            (APIName, R"(json:"api_name")"), (APIID, R"(json:"api_id" velmar:"column:apiid")"),
            (OrgID, R"(json:"org_id" velmar:"column:orgid")"),
            (OauthID, R"(json:"oauth_id" velmar:"column:oauthid")"),
            (RequestTime, R"(json:"request_time" velmar:"column:requesttime")"),
            (RawRequest, R"(json:"raw_request" velmar:"column:rawrequest")"),
            (RawResponse, R"(json:"raw_response" velmar:"column:rawresponse")"),
            (IPAddress, R"(json:"ip_address" velmar:"column:ipaddress")"),
            (Geo, R"(json:"geo" velmar:"embedded")"), (Network, R"(json:"network")"),
            (Latency, R"(json:"latency")"), (Tags, R"(json:"tags")"), (Alias, R"(json:"alias")"),
            (TrackPath, R"(json:"track_path" velmar:"column:trackpath")"),
            (ExpireAt, R"(json:"expireAt" bson:"expireAt")"),
            (ApiSchema, R"(json:"api_schema" bson:"-" velmar:"-:all")"),
            (OriginalPath, R"(json:"original_path" velmar:"column:originalpath")"),
            (ListenPath, R"(json:"listen_path" velmar:"column:listenpath")"),
            (GraphQLStats, R"(json:"graphql_stats" bson:"-" velmar:"-:all")"),
            (MCPStats, R"(json:"mcp_stats" bson:"-" velmar:"-:all")"),
            (CollectionName, R"(json:"-" bson:"-" velmar:"-:all")"));
NORQ_RECORD_EXTERN(AnalyticsRecord)

// The first size bytes of value (which may cut a multi-byte character), or
// the whole value when it is shorter.
std::string trimString(size_t size, const std::string& value);

}  // namespace norq::analytics
