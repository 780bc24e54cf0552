// The roll-up of a batch of analytics records into organisation
// aggregates: the record counter, the total and the dimension maps.
#include <string>
#include <string_view>

#include "analytics/aggregate_timestamp.h"
#include "analytics/analytics_record_aggregate.h"
#include "analytics/flat_index.h"
#include "analytics/key_builders.h"
#include "analytics/logger/log.h"
#include "base/strconv.h"

namespace norq::analytics {

namespace {

// The indexes of the counters and inner maps of the aggregates that one
// AggregateData call builds (flat_index.h says why).
class DimensionIndex {
 public:
  // The counter of key in map, or null.
  Counter* Find(const CounterMap& map, std::string_view key) const {
    // The address of the map is part of the lookup, so the same API ID in two organisations, or
    // the same text in two dimensions, leads to different counters.
    return counters_.Find(&map, key);
  }
  // Indexes a counter just stored under key in map.
  void Add(const CounterMap& map, std::string_view key, Counter* counter) {
    counters_.Insert(&map, key, counter);
  }
  // Finds the inner map of key, or makes an empty one and indexes its address. Because the index
  // holds plain pointers, entries must not be moved or erased while it is in use.
  CounterMap& Inner(reflect::Map<std::string, CounterMap>& outer, std::string_view key) {
    if (CounterMap* inner = inner_.Find(&outer, key)) return *inner;
    CounterMap& made = outer.Items().try_emplace(std::string(key)).first->second;
    inner_.Insert(&outer, key, &made);
    return made;
  }

 private:
  FlatIndex<Counter> counters_;
  FlatIndex<CounterMap> inner_;
};

// An existing entry is left untouched and a new one holds a null pointer, so callers test the slot
// to tell a fresh key from a known one.
reflect::Ptr<Counter>& SlotOf(CounterMap& map, const std::string& key) {
  return map.Items().try_emplace(key).first->second;
}

CounterMap& InnerOf(reflect::Map<std::string, CounterMap>& outer, const std::string& key,
                    DimensionIndex* index) {
  if (index != nullptr) return index->Inner(outer, key);
  return outer[key];
}

// Which identifiers of a counter are its key, set once when it is made
// (later merges under the same key would set the same text again).
enum class KeyNames { kNone, kIdentifier, kBoth };

// Merges the record counter into the counter under key (creating it) and
// returns the result, whose other identifiers the caller sets.
Counter& Merge(CounterMap& map, const std::string& key, const Counter& counter,
               DimensionIndex* index, KeyNames names = KeyNames::kNone) {
  // The index is a shortcut only: after a miss the map itself is still consulted, so a counter
  // that was never indexed is merged into and not replaced.
  if (index != nullptr) {
    if (Counter* c = index->Find(map, key)) {
      MergeCounter(counter, *c);
      return *c;
    }
  }
  reflect::Ptr<Counter>& slot = SlotOf(map, key);
  if (slot) {
    MergeCounter(counter, *slot);
    return *slot;
  }
  slot = incrementOrSetUnit(counter, nullptr);
  if (names != KeyNames::kNone) slot->Identifier = key;
  if (names == KeyNames::kBoth) slot->HumanIdentifier = key;
  // Indexes the counter itself, not the slot that points to it, so the slot must not be given
  // another counter while the index is in use.
  if (index != nullptr) index->Add(map, key, slot.get());
  return *slot;
}

// Sets a text only when it changes, sparing the copy on every merge.
void Set(std::string& field, const std::string& value) {
  if (field != value) field = value;
}

// Emptiness is judged on the trimmed text, but the prefixes are compared with the tag as it
// arrived. "key-123" is dropped, "monkey-1" is kept. An empty prefix in the list matches every tag
// and so drops them all.
bool ignoreTag(const std::string& tag, const std::string& trimmed,
               const std::vector<std::string>& ignoreTagPrefixList) {
  if (trimmed.empty()) return true;
  if (tag.rfind("key-", 0) == 0) return true;
  for (const std::string& prefix : ignoreTagPrefixList) {
    if (tag.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

// Fills the record's counter with its traffic and adds that to the total; hits, latencies and the
// other dimensions stay untouched. The API's counter takes the bytes only. A record with 3 opened
// connections, 10 bytes in and 20 out adds all of these to the total, but just 10 and 20 to its
// API.
void IncrementNetworkOnly(AnalyticsRecordAggregate& aggregate, const AnalyticsRecord& record,
                          Counter& counter, DimensionIndex* index) {
  counter.OpenConnections = record.Network.OpenConnections;
  counter.ClosedConnections = record.Network.ClosedConnection;
  counter.BytesIn = record.Network.BytesIn;
  counter.BytesOut = record.Network.BytesOut;
  Counter& total = aggregate.Total;
  total.OpenConnections += counter.OpenConnections;
  total.ClosedConnections += counter.ClosedConnections;
  total.BytesIn += counter.BytesIn;
  total.BytesOut += counter.BytesOut;
  if (record.APIID.empty()) return;
  Counter* c = index != nullptr ? index->Find(aggregate.APIID, record.APIID) : nullptr;
  if (c == nullptr) {
    reflect::Ptr<Counter>& slot = SlotOf(aggregate.APIID, record.APIID);
    if (!slot) {
      // Allocated with no hit and zero latencies, so a later request finds a counter already there
      // and merges into it.
      Counter& made = slot.Allocate();
      made.Identifier = record.APIID;
      made.HumanIdentifier = record.APIName;
      made.ErrorMap.MakeEmpty();
      if (index != nullptr) index->Add(aggregate.APIID, record.APIID, &made);
    }
    c = slot.get();
  }
  c->BytesIn += counter.BytesIn;
  c->BytesOut += counter.BytesOut;
}

// The mean is worked out again from the running sum: request times 7 and 9 give 16 / 2 = 8. Hits
// is raised first, so the divisor is at least 1 here.
void UpdateTotal(Counter& total, const AnalyticsRecord& record, int64_t code) {
  total.Hits++;
  total.TotalRequestTime += double(record.RequestTime);
  total.RequestTime = total.TotalRequestTime / double(total.Hits);
  // Codes outside 200 to 299 and below 400, such as 304, count as a hit but as neither success nor
  // error.
  bool success = code >= 200 && code <= 299;
  if (code >= 400) {
    total.ErrorTotal++;
    total.ErrorMap[base::Itoa(code)]++;
  } else if (success) {
    total.Success++;
  }
  total.TotalLatency += record.Latency.Total;
  total.TotalUpstreamLatency += record.Latency.Upstream;
  if (record.Latency.Total > total.MaxLatency) total.MaxLatency = record.Latency.Total;
  if (record.Latency.Upstream > total.MaxUpstreamLatency) {
    total.MaxUpstreamLatency = record.Latency.Upstream;
  }
  // The first hit sets both minima whatever its status; after that only successes lower them.
  // Latencies 50 and 5, both with status 500, leave 50, while a following 200 with 5 brings it to
  // 5. Network-only records do not raise Hits, so they do not use up the first place.
  if (total.Hits == 1) {
    total.MinLatency = record.Latency.Total;
    total.MinUpstreamLatency = record.Latency.Upstream;
  } else if (success) {
    if (record.Latency.Total < total.MinLatency) total.MinLatency = record.Latency.Total;
    if (record.Latency.Upstream < total.MinUpstreamLatency) {
      total.MinUpstreamLatency = record.Latency.Upstream;
    }
  }
}

}  // namespace

// Takes nothing from the object it is called on. Total.ErrorMap stays nil here;
// NewAggregateForRecord makes it.
AnalyticsRecordAggregate AnalyticsRecordAggregate::New() const {
  AnalyticsRecordAggregate a;
  for (CounterMap* m : {&a.APIKeys, &a.Errors, &a.Versions, &a.APIID, &a.OauthIDs, &a.Geo, &a.Tags,
                        &a.Endpoints, &a.ApiEndpoint}) {
    m->MakeEmpty();
  }
  a.KeyEndpoint.MakeEmpty();
  a.OauthEndpoint.MakeEmpty();
  return a;
}

std::string AnalyticsRecordAggregate::TableName() const {
  return Mixed ? kAggregateMixedCollection : kAggregateCollectionPrefix + OrgID;
}

// The first record of an organisation fixes the bucket, the expiry and the TimeID of the whole
// aggregate. No counts are added here; the caller still has to merge the record.
AnalyticsRecordAggregate NewAggregateForRecord(const AnalyticsRecord& record,
                                               const std::string& dbIdentifier,
                                               int64_t aggregationTime) {
  AnalyticsRecordAggregate a = AnalyticsRecordAggregate().New();
  // For a named destination with minute buckets this may also remember the new bucket, which later
  // calls then read, so the order in which aggregates are made can matter.
  a.TimeStamp = setAggregateTimestamp(dbIdentifier, record.TimeStamp, aggregationTime);
  a.ExpireAt = record.ExpireAt;
  // Taken from the record's own time, not from the bucket's start.
  base::Time::Civil c = record.TimeStamp.Date();
  a.TimeID = {c.year, c.month, c.day, c.hour};
  a.OrgID = record.OrgID;
  a.LastTime = record.TimeStamp;
  a.Total.ErrorMap.MakeEmpty();
  return a;
}

namespace {

// Builds a counter for this one record, then merges it into each dimension the record has a value
// for. The result is that single contribution, not the state of the aggregate.
Counter Increment(AnalyticsRecordAggregate& aggregate, const AnalyticsRecord& record,
                  bool trackAllPaths, const std::vector<std::string>& ignoreTagPrefixList,
                  DimensionIndex* index) {
  // Follows the order of processing: an older record that comes later in the batch moves LastTime
  // back.
  aggregate.LastTime = record.TimeStamp;
  aggregate.Total.LastTime = record.TimeStamp;

  Counter counter;
  counter.LastTime = record.TimeStamp;
  const int64_t code = record.ResponseCode;
  // -1 marks a record that carries traffic only. It must leave before Hits is set, or it would
  // count as a request.
  if (code == -1) {
    IncrementNetworkOnly(aggregate, record, counter, index);
    return counter;
  }

  counter.Hits = 1;
  counter.ErrorMap.MakeEmpty();
  std::string code_text;
  if (code >= 200 && code <= 299) counter.Success = 1;
  if (code >= 400) {
    counter.ErrorTotal = 1;
    code_text = base::Itoa(code);
    counter.ErrorMap[code_text] = 1;
  }
  // For a single request the sum, the mean and both extremes are the same number, which gives the
  // first merge under a key its correct start.
  counter.RequestTime = counter.TotalRequestTime = double(record.RequestTime);
  counter.MaxLatency = counter.MinLatency = counter.TotalLatency = record.Latency.Total;
  counter.MaxUpstreamLatency = counter.MinUpstreamLatency = counter.TotalUpstreamLatency =
      record.Latency.Upstream;

  // The total does not go through Merge because its minima follow another rule: a 302 can lower a
  // dimension's minimum but not the total's.
  UpdateTotal(aggregate.Total, record, code);
  const bool tracked = record.TrackPath || trackAllPaths;

  if (!record.APIID.empty()) {
    Counter& c = Merge(aggregate.APIID, record.APIID, counter, index, KeyNames::kIdentifier);
    // The display name follows the latest record, so a renamed API shows its new name under the
    // same key.
    Set(c.HumanIdentifier, record.APIName);
  }
  if (code >= 400) {
    Merge(aggregate.Errors, code_text, counter, index, KeyNames::kIdentifier);
  }
  if (!record.APIVersion.empty()) {
    // The key joins API ID and version, so "beta" of two APIs stays apart. As the key is hashed,
    // the readable version is set as identifier separately.
    Counter& c =
        Merge(aggregate.Versions, doHash(record.APIID + ":" + record.APIVersion), counter, index);
    Set(c.Identifier, record.APIVersion);
    Set(c.HumanIdentifier, record.APIVersion);
  }
  if (!record.APIKey.empty()) {
    Counter& c = Merge(aggregate.APIKeys, record.APIKey, counter, index, KeyNames::kIdentifier);
    Set(c.HumanIdentifier, record.Alias);
  }
  if (!record.OauthID.empty()) {
    Merge(aggregate.OauthIDs, record.OauthID, counter, index, KeyNames::kIdentifier);
  }
  const std::string& iso = record.Geo.Country.ISOCode;
  if (!iso.empty()) {
    Merge(aggregate.Geo, iso, counter, index, KeyNames::kBoth);
  }
  // Repeated tags are merged once per occurrence, so a tag listed twice in one record gets two
  // hits. Tags that differ only in what TrimTag removes share a counter.
  for (const std::string& tag : record.Tags) {
    std::string trimmed = TrimTag(tag);
    if (ignoreTag(tag, trimmed, ignoreTagPrefixList)) continue;
    Merge(aggregate.Tags, trimmed, counter, index, KeyNames::kBoth);
  }
  if (tracked) {
    // The key has unsupported characters replaced, so the path as received is kept in the
    // identifiers.
    Counter& e = Merge(aggregate.Endpoints, replaceUnsupportedChars(record.Path), counter, index);
    Set(e.Identifier, record.Path);
    Set(e.HumanIdentifier, record.Path);
    std::string api_key = HexKey(record.APIID + ":" + record.APIVersion + ":" + record.Path);
    Counter& a = Merge(aggregate.ApiEndpoint, api_key, counter, index, KeyNames::kIdentifier);
    Set(a.HumanIdentifier, record.Path);
    if (!record.APIKey.empty() || !record.OauthID.empty()) {
      // Holds no version, unlike api_key above: all versions of an API share one counter per path
      // under a key or client. It is computed only when one of the two maps will use it.
      std::string hash = doHash(record.APIID + ":" + record.Path);
      if (!record.APIKey.empty()) {
        Merge(InnerOf(aggregate.KeyEndpoint, record.APIKey, index), hash, counter, index,
              KeyNames::kBoth);
      }
      if (!record.OauthID.empty()) {
        Merge(InnerOf(aggregate.OauthEndpoint, record.OauthID, index), hash, counter, index,
              KeyNames::kBoth);
      }
    }
  }
  auto& log = logger::Log();
  if (log.IsLevelEnabled(::norq::logger::Level::kDebug)) {
    log.Debug(std::string("TrackPath=") + (tracked ? "true" : "false"));
  }
  return counter;
}

}  // namespace

// Without an index each key is looked up in the maps themselves; the outcome has to equal that of
// AggregateData for the same records in the same order.
Counter incrementAggregate(AnalyticsRecordAggregate& aggregate, const AnalyticsRecord& record,
                           bool trackAllPaths,
                           const std::vector<std::string>& ignoreTagPrefixList) {
  return Increment(aggregate, record, trackAllPaths, ignoreTagPrefixList, nullptr);
}

// Makes one aggregate per organisation and puts all its records there, even those whose times lie
// outside the bucket of the first. Records without an organisation, and graph and MCP records, are
// passed over.
reflect::Map<std::string, AnalyticsRecordAggregate> AggregateData(
    const std::vector<const AnalyticsRecord*>& data, bool trackAllPaths,
    const std::vector<std::string>& ignoreTagPrefixList, const std::string& dbIdentifier,
    int64_t aggregationTime) {
  auto out = reflect::Map<std::string, AnalyticsRecordAggregate>::Empty();
  // Both indexes hold addresses inside out, so they live no longer than this call and no aggregate
  // may be erased during the loop.
  DimensionIndex index;
  FlatIndex<AnalyticsRecordAggregate> orgs;
  for (const AnalyticsRecord* each : data) {
    const AnalyticsRecord& record = *each;
    if (record.OrgID.empty() || record.IsGraphRecord() || record.IsMCPRecord()) continue;
    AnalyticsRecordAggregate* aggregate = orgs.Find(&out, record.OrgID);
    if (aggregate == nullptr) {
      auto it =
          out.Items()
              .emplace(record.OrgID, NewAggregateForRecord(record, dbIdentifier, aggregationTime))
              .first;
      aggregate = &it->second;
      orgs.Insert(&out, record.OrgID, aggregate);
    }
    Increment(*aggregate, record, trackAllPaths, ignoreTagPrefixList, &index);
  }
  return out;
}

reflect::Map<std::string, AnalyticsRecordAggregate> AggregateData(
    const std::vector<AnalyticsRecord>& data, bool trackAllPaths,
    const std::vector<std::string>& ignoreTagPrefixList, const std::string& dbIdentifier,
    int64_t aggregationTime) {
  // The temporary vector of pointers lives until the call returns, and the records it points to
  // belong to the caller.
  return AggregateData(RecordPointers(data), trackAllPaths, ignoreTagPrefixList, dbIdentifier,
                       aggregationTime);
}

// The pointers are borrowed: data must outlive the result and must not be resized meanwhile.
std::vector<const AnalyticsRecord*> RecordPointers(const std::vector<AnalyticsRecord>& data) {
  std::vector<const AnalyticsRecord*> records;
  records.reserve(data.size());
  for (const AnalyticsRecord& record : data) records.push_back(&record);
  return records;
}

}  // namespace norq::analytics
