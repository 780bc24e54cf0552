// AnalyticsRecordAggregate: one organisation's counters for one time
// bucket, by dimension (API, error code, version, API key, OAuth client,
// country, tag, path and three combined path dimensions), plus a total;
// and the roll-up of a batch of records into one aggregate per
// organisation (AggregateData, incrementAggregate).
//
// Its JSON form (the RPC analytics client sends a map of these) uses the
// field names; its document form the lower-case names or `bson` tags. The
// renderings for storage (Dimensions, AsChange, AsTimeUpdate) are declared
// here and live in aggregate_dimensions.cpp and aggregate_update.cpp.
//
// Thread-safety: plain values; an aggregate belongs to the call that built
// it and then to its caller. Only the bucket tracking of
// aggregate_timestamp.h is shared between calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analytics/analytics_record.h"
#include "analytics/counter.h"
#include "analytics/dimension.h"
#include "base/time.h"
#include "persistent/model/dbm.h"
#include "persistent/model/object_id.h"
#include "reflect/describe.h"

namespace norq::analytics {

// The shared and the per-organisation aggregate collections.
inline constexpr const char kAggregateMixedCollection[] = "vorl_analytics_aggregates";
inline constexpr const char kAggregateCollectionPrefix[] = "z_vorl_analyticz_aggregate_";

struct TimeID {
  int64_t Year = 0;
  int64_t Month = 0;
  int64_t Day = 0;
  int64_t Hour = 0;
};
NORQ_RECORD(TimeID, "analytics", (Year, ""), (Month, ""), (Day, ""), (Hour, ""));
NORQ_RECORD_EXTERN(TimeID)

// The per-dimension lists of the stored document (filled by AsTimeUpdate).
struct AggregateFieldList {
  reflect::Slice<Counter> APIKeys;
  reflect::Slice<Counter> APIID;
  reflect::Slice<Counter> OauthIDs;
  reflect::Slice<Counter> Geo;
  reflect::Slice<Counter> Tags;
  reflect::Slice<Counter> Errors;
  reflect::Slice<Counter> Endpoints;
  reflect::Map<std::string, reflect::Slice<Counter>> KeyEndpoint;
  reflect::Map<std::string, reflect::Slice<Counter>> OauthEndpoint;
  reflect::Slice<Counter> APIEndpoint;
};
NORQ_RECORD(AggregateFieldList, "analytics", (APIKeys, ""), (APIID, ""), (OauthIDs, ""), (Geo, ""),
            (Tags, ""), (Errors, ""), (Endpoints, ""), (KeyEndpoint, R"(bson:"keyendpoints")"),
            (OauthEndpoint, R"(bson:"oauthendpoints")"), (APIEndpoint, R"(bson:"apiendpoints")"));
NORQ_RECORD_EXTERN(AggregateFieldList)

struct AnalyticsRecordAggregate {
  NORQ_RECORD_SPECIAL_MEMBERS(AnalyticsRecordAggregate);

  persistent::model::ObjectID id;
  base::Time TimeStamp;
  std::string OrgID;
  analytics::TimeID TimeID;
  CounterMap APIKeys;
  CounterMap Errors;
  CounterMap Versions;
  CounterMap APIID;
  CounterMap OauthIDs;
  CounterMap Geo;
  CounterMap Tags;
  CounterMap Endpoints;
  AggregateFieldList Lists;
  reflect::Map<std::string, CounterMap> KeyEndpoint;
  reflect::Map<std::string, CounterMap> OauthEndpoint;
  CounterMap ApiEndpoint;
  Counter Total;
  base::Time ExpireAt;
  base::Time LastTime;
  // Chooses the shared collection in TableName; never written.
  bool Mixed = false;

  // An empty aggregate with its eleven dimension maps made; the receiver is
  // ignored, as in the Go method.
  AnalyticsRecordAggregate New() const;

  std::string TableName() const;
  persistent::model::ObjectID GetObjectID() const { return id; }
  void SetObjectID(persistent::model::ObjectID oid) { id = std::move(oid); }

  // The flattened dimensions, the total last; sets every listed counter's
  // latency averages when it has hits.
  std::vector<Dimension> Dimensions();
  // The first update document: counts added, identifiers and times set,
  // maxima and minima kept.
  persistent::model::DBM AsChange();
  // The second update document, computed from the stored aggregate:
  // averages, sorted error lists and per-dimension lists.
  persistent::model::DBM AsTimeUpdate();
  // Empties the named dimensions; an unknown name is logged and skipped.
  void DiscardAggregations(const std::vector<std::string>& fields);
};
NORQ_RECORD(AnalyticsRecordAggregate, "analytics", (id, R"(json:"-" bson:"_id")"),
            (TimeStamp, R"(bson:"timestamp")"), (OrgID, R"(bson:"orgid")"),
            (TimeID, R"(bson:"timeid")"), (APIKeys, R"(bson:"apikeys")"),
            (Errors, R"(bson:"errors")"), (Versions, R"(bson:"versions")"),
            (APIID, R"(bson:"apiid")"), (OauthIDs, R"(bson:"oauthids")"), (Geo, R"(bson:"geo")"),
            (Tags, R"(bson:"tags")"), (Endpoints, R"(bson:"endpoints")"),
            (Lists, R"(bson:"lists")"), (KeyEndpoint, R"(bson:"keyendpoints")"),
            (OauthEndpoint, R"(bson:"oauthendpoints")"), (ApiEndpoint, R"(bson:"apiendpoints")"),
            (Total, R"(bson:"total")"), (ExpireAt, R"(json:"expireAt" bson:"expireAt")"),
            (LastTime, R"(bson:"lasttime")"), (Mixed, R"(json:"-" bson:"-")"));
NORQ_RECORD_EXTERN(AnalyticsRecordAggregate)

// A new aggregate for the organisation of record, the first of its batch:
// its bucket start from setAggregateTimestamp, ExpireAt, TimeID (from the
// record's own time), OrgID and LastTime from the record.
AnalyticsRecordAggregate NewAggregateForRecord(const AnalyticsRecord& record,
                                               const std::string& dbIdentifier,
                                               int64_t aggregationTime);

// Adds one record to the aggregate and returns the record counter built
// for it. A record is path-tracked when its TrackPath is set or
// trackAllPaths is.
Counter incrementAggregate(AnalyticsRecordAggregate& aggregate, const AnalyticsRecord& record,
                           bool trackAllPaths, const std::vector<std::string>& ignoreTagPrefixList);

// Rolls the records up into one aggregate per organisation. Records
// without an organisation, and GraphQL and MCP records, are left out. The
// bucket is chosen once per organisation by its first record.
reflect::Map<std::string, AnalyticsRecordAggregate> AggregateData(
    const std::vector<AnalyticsRecord>& data, bool trackAllPaths,
    const std::vector<std::string>& ignoreTagPrefixList, const std::string& dbIdentifier,
    int64_t aggregationTime);
// The same over records held elsewhere (none of them null), so a writer
// need not copy a batch to roll it up.
reflect::Map<std::string, AnalyticsRecordAggregate> AggregateData(
    const std::vector<const AnalyticsRecord*>& data, bool trackAllPaths,
    const std::vector<std::string>& ignoreTagPrefixList, const std::string& dbIdentifier,
    int64_t aggregationTime);

// The addresses of data's records, for the roll-ups over records held
// elsewhere.
std::vector<const AnalyticsRecord*> RecordPointers(const std::vector<AnalyticsRecord>& data);

}  // namespace norq::analytics
