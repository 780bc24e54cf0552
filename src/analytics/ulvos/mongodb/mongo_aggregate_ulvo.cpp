/*
 * Folds analytics records into one aggregate per organisation and adds them to MongoDB by upsert.
 * Init decodes the settings, applies environment overrides, has Prepare normalise them and
 * connect, and then restores the last document timestamp. WriteData hands the batch to writeData,
 * which aggregates it and calls writeAggregate for the organisation's collection and, if enabled,
 * the mixed one. Each such pass makes two upserts, counters first and then averages and lists. On
 * a size error ShouldSelfHeal shortens the aggregation time and writeData calls itself, with the
 * written set marking passes not to repeat. Init or Prepare must succeed before any write, since
 * they set store.
 */
#include "analytics/ulvos/mongodb/mongo_aggregate_ulvo.h"

#include <algorithm>
#include <map>

#include "analytics/aggregate_timestamp.h"
#include "analytics/logger/log.h"
#include "analytics/ulvos/mongodb/mongo_selective_ulvo.h"
#include "analytics/ulvos/mongodb/mongo_ulvo.h"
#include "analytics/ulvos/ulvo_env.h"
#include "analytics/ulvos/written_in_part.h"
#include "encoding/json/decode.h"
#include "encoding/json/encode.h"

namespace norq::analytics::ulvos::mongodb {
namespace {

using persistent::model::DBM;
using persistent::model::Index;
using reflect::Dynamic;

}  // namespace

// Accepts a ready MongoAggregateConf, which is copied, or a map, which goes through JSON so that
// the struct's own decoding rules apply to it. Anything else is an error.
base::Error decodeAggregateConf(const Dynamic& conf, MongoAggregateConf* out) {
  if (const MongoAggregateConf* c = conf.As<MongoAggregateConf>()) {
    *out = *c;
    return {};
  }
  if (conf.As<Dynamic::Object>() == nullptr) {
    // A nil value has no type to name, so the message says invalid instead.
    return base::Errorf("'' expected a map, got '%s'",
                        conf.IsNil() ? std::string("invalid") : conf.Type()->String());
  }
  std::string text;
  if (base::Error err = encoding::json::AppendValue(&text, *conf.Type(), conf.Value())) return err;
  return encoding::json::Unmarshal(text, out);
}

// Takes the common prefix of each pair of tags and returns the distinct prefixes, those shared by
// most pairs first. For k-a, k-b, k-c, zz1 and zz2 the counts are k- 3 and zz 1. The work grows
// with the square of the list: 1000 tags make 499500 pairs. Lists of fewer than two tags are
// returned unchanged.
std::vector<std::string> getListOfCommonPrefix(const std::vector<std::string>& list) {
  if (list.size() < 2) return list;
  std::map<std::string, int> counts;
  for (size_t i = 0; i < list.size(); ++i) {
    for (size_t j = i + 1; j < list.size(); ++j) {
      const std::string& a = list[i];
      const std::string& b = list[j];
      const size_t n = std::min(a.size(), b.size());
      size_t k = 0;
      while (k < n && a[k] == b[k]) ++k;
      // When one tag is empty n is 0, and the pair is counted under the empty prefix instead of
      // being skipped.
      if (k == 0 && n > 0) continue;  // differ at the first byte
      counts[a.substr(0, k)]++;
    }
  }
  std::vector<std::pair<std::string, int>> sorted(counts.begin(), counts.end());
  // The map yields prefixes in byte order and the sort is stable, so prefixes with equal counts
  // keep that order and the result is deterministic.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& x, const auto& y) { return x.second > y.second; });
  std::vector<std::string> out;
  for (auto& [prefix, count] : sorted) out.push_back(prefix);
  return out;
}

// No decoding state is kept here: the request is passed on to a warning, as for responses below.
void MongoAggregateUlvo::SetDecodingRequest(bool decode) {
  WarnDecodingUnsupported(*this, decode, "request", "Mongo Aggregate ulvo");
}

void MongoAggregateUlvo::SetDecodingResponse(bool decode) {
  WarnDecodingUnsupported(*this, decode, "response", "Mongo Aggregate ulvo");
}

// The per-minute switch wins over any configured time; otherwise values outside 1 to 60 become 60.
// dbConf keeps this starting value, while aggregationTime_ is the live copy that writes read and
// self-healing lowers.
void MongoAggregateUlvo::SetAggregationTime() {
  if (dbConf.StoreAnalyticsPerMinute) {
    log_.Info("StoreAnalyticsPerMinute is set to true. Ulvo will aggregate data every minute.");
    dbConf.AggregationTime = 1;
  } else if (dbConf.AggregationTime < 1 || dbConf.AggregationTime > 60) {
    log_.Warn("AggregationTime is not set or is not between 1 and 60. Defaulting to 60");
    dbConf.AggregationTime = 60;
  }
  aggregationTime_.store(dbConf.AggregationTime);
}

// Halves the live time with compare-and-swap, so that concurrent callers each halve the value they
// actually replace: two calls at 60 give 30 and then 15. A failed exchange reloads old, and the
// test for 1 runs again on it, so the time cannot reach 0.
void MongoAggregateUlvo::divideAggregationTime() {
  int64_t old = aggregationTime_.load();
  while (true) {
    if (old == 1) {
      log_.Debug("Analytics Stored Per Minute is set to 1, unable to divide");
      return;
    }
    if (aggregationTime_.compare_exchange_weak(old, old / 2)) break;
  }
  // After a successful exchange old still holds the replaced value, so both numbers belong to this
  // caller's own step.
  log_.Warnf("Analytics Stored Per Minute decreased from %d to %d", old, old / 2);
}

// Decides whether a failed write is worth repeating with a smaller time span, and if so prepares
// the retry. True is returned when healing is enabled, the error text contains one of three size
// messages and the time was above 1; the time is then already halved. Calling this therefore
// changes state and is not a mere query.
bool MongoAggregateUlvo::ShouldSelfHeal(const base::Error& err) {
  if (!dbConf.EnableAggregateSelfHealing || !err) return false;
  const std::string text = err.Message();
  if (text.find("Size must be between 0 and") == std::string::npos &&
      text.find("Request size is too large") == std::string::npos &&
      text.find("Resulting document after update is larger than") == std::string::npos) {
    return false;
  }
  if (aggregationTime_.load() == 1) {
    log_.Warn(
        "AggregationTime is equal to 1 minute, unable to reduce it further. Skipping "
        "self-healing.");
    return false;
  }
  log_.Warn(
      "Detected document size failure, attempting to create a new document and reduce the "
      "number of analytics stored per minute");
  divideAggregationTime();
  // The zero time replaces the timestamp remembered for this Mongo URL, so that the next
  // aggregation begins a new document instead of adding to the one that grew too large.
  SetlastTimestampAgggregateRecord(dbConf.Base.MongoURL, base::Time());
  return true;
}

base::Error MongoAggregateUlvo::Init(const Dynamic& conf) {
  // Starting from a fresh struct keeps values of an earlier Init from leaking into this one.
  dbConf = MongoAggregateConf();
  log_ = analytics::logger::Log().WithField("prefix", "mongo-ulvo-aggregate");
  if (base::Error err = decodeAggregateConf(conf, &dbConf)) {
    log_.Fatal("Failed to decode configuration: " + err.Message());
    return err;
  }
  // Both environment steps work on the decoded settings and must come before Prepare, which
  // derives the aggregation time and the connection from the result.
  processUlvoEnvVars(*this, log_, &dbConf, kMongoAggregateUlvoDefaultEnv);
  const std::string replacement =
      dbConf.Base.EnvPrefix.empty() ? kMongoAggregateUlvoDefaultEnv : dbConf.Base.EnvPrefix;
  processLegacyUlvoEnvVars(*this, log_, &dbConf, kMongoAggregateUlvoPrefix, replacement);
  // dbConf is passed by value, so Prepare can move its parameter back into the same member.
  if (base::Error err = Prepare(dbConf, log_, timeout_)) return err;
  log_.Debug("MongoDB DB CS: " + dbConf.Base.GetBlurredURL());
  log_.Info(GetName() + " Initialized");

  dbObject mixed{kAggregateMixedCollection};
  // Reads the newest document of the mixed collection, in reverse natural order with a limit of
  // one, to learn where an earlier run stopped.
  DBM last;
  DBM query{{"_sort", Dynamic::Of(std::string("-$natural"))},
            {"_limit", Dynamic::Of(reflect::GoInt(1))}};
  base::Error err = store->Query(base::Context(), &mixed, &last, query);
  const base::Time* ts = nullptr;
  if (!err) {
    auto it = last.find("timestamp");
    if (it != last.end()) ts = it->second.As<base::Time>();
    // A document with a missing or differently typed timestamp is treated like a failed query.
    // Neither makes Init fail, since an empty database is a normal first start.
    if (ts == nullptr) err = base::New("timestamp of type: time.Time not found in query result");
  }
  if (err) {
    log_.Debug("Last document timestamp not found:" + err.Message());
  } else {
    SetlastTimestampAgggregateRecord(dbConf.Base.MongoURL, *ts);
  }
  return {};
}

// Takes finished settings without decoding or environment lookup, which is the part Init shares
// with callers that already hold a configuration.
base::Error MongoAggregateUlvo::Prepare(MongoAggregateConf conf, const ::norq::logger::Entry& log,
                                        int64_t timeout) {
  dbConf = std::move(conf);
  log_ = log;
  timeout_ = timeout;
  // Zero means unset and becomes 1000; -1 is left alone, because writeAggregate takes it as the
  // alert being switched off.
  if (dbConf.ThresholdLenTagList == 0) dbConf.ThresholdLenTagList = 1000;
  SetAggregationTime();
  return connectMongo(dbConf.Base, timeout_, log_, "Failed to connect to mongo: ", &store);
}

// The id becomes part of a collection name, so an empty or malformed one is refused before it is
// used. On error out is left untouched.
base::Error MongoAggregateUlvo::GetCollectionName(const std::string& orgID,
                                                  std::string* out) const {
  if (orgID.empty()) return base::New("OrgID cannot be empty");
  if (!ValidOrgID(orgID)) return base::Errorf("invalid OrgID: %q", orgID);
  *out = kAggregateCollectionPrefix + orgID;
  return {};
}

// Runs before each write pass. On standard MongoDB an existing collection ends it early, so
// indexes are created when the collection first appears; other database types go through
// CreateIndex each time.
base::Error MongoAggregateUlvo::ensureIndexes(const std::string& collectionName) {
  if (dbConf.Base.OmitIndexCreation) {
    log_.Debug("omit_index_creation set to true, omitting index creation..");
    return {};
  }
  const bool standard = dbConf.Base.MongoDBType == StandardMongo;
  if (standard) {
    bool exists = false;
    // A failed HasTable is not reported: it counts as not existing, and index creation is
    // attempted.
    if (!store->HasTable(base::Context(), collectionName, &exists) && exists) {
      log_.Debug("Collection " + collectionName + " exists, omitting index creation");
      return {};
    }
  }
  dbObject row{collectionName};
  std::vector<Index> indexes;
  // CosmosDB gets the timestamp and orgid indexes but no TTL index on expireAt.
  if (dbConf.Base.MongoDBType != CosmosDB) {
    Index ttl;
    ttl.Keys = {indexKey("expireAt", 1)};
    ttl.IsTTLIndex = true;
    indexes.push_back(ttl);
  }
  Index ts;
  ts.Keys = {indexKey("timestamp", 1)};
  indexes.push_back(ts);
  Index org;
  org.Keys = {indexKey("orgid", 1)};
  indexes.push_back(org);
  for (Index& index : indexes) {
    index.Background = standard;
    // The first failure leaves the remaining indexes uncreated; writeAggregate logs the error and
    // still writes.
    if (base::Error err = store->CreateIndex(base::Context(), &row, index)) return err;
  }
  return {};
}

void MongoAggregateUlvo::printAlert(int64_t threshold,
                                    const AnalyticsRecordAggregate& stored) const {
  std::vector<std::string> tags;
  for (const auto& [tag, counter] : stored.Tags) tags.push_back(tag);
  std::vector<std::string> common = getListOfCommonPrefix(tags);
  std::string joined;
  // At most five prefixes are shown, and since the list is ranked they are those shared by the
  // most pairs.
  for (size_t i = 0; i < common.size() && i < 5; ++i) {
    if (i > 0) joined += ", ";
    joined += common[i];
  }
  log_.Warnf(
      "WARNING: Found more than %v tag entries per document, which may cause performance "
      "issues with aggregate logs. List of most common tag-prefix: [%v]. You can ignore "
      "these tags using ignore_tag_prefix_list option",
      threshold, joined);
}

// Writes a single aggregate for callers outside the batch path. Once the counters are in, the
// error is wrapped by WrittenInPart, so that the caller can tell it from a failure where nothing
// was stored and a repeat would not count twice.
base::Error MongoAggregateUlvo::DoAggregatedWriting(const base::Context& ctx,
                                                    AnalyticsRecordAggregate aggregate,
                                                    bool mixed) {
  bool countersStored = false;
  base::Error err = writeAggregate(ctx, std::move(aggregate), mixed, &countersStored);
  return countersStored ? WrittenInPart(err) : err;
}

// Stores one aggregate in two upserts and sets countersStored between them. A caller that sees an
// error with the flag set must not send the same aggregate again, because the counters would be
// added twice.
base::Error MongoAggregateUlvo::writeAggregate(const base::Context& ctx,
                                               AnalyticsRecordAggregate aggregate, bool mixed,
                                               bool* countersStored) {
  *countersStored = false;
  aggregate.Mixed = mixed;
  std::string collection = kAggregateMixedCollection;
  if (!mixed) {
    if (base::Error err = GetCollectionName(aggregate.OrgID, &collection)) return err;
  }
  if (base::Error err = ensureIndexes(collection)) log_.Error(err.Message());
  // Organisation and timestamp identify the document, so later batches of the same time span add
  // to it and a new span creates another.
  DBM query{{"orgid", Dynamic::Of(aggregate.OrgID)},
            {"timestamp", Dynamic::Of(aggregate.TimeStamp)}};
  if (!dbConf.IgnoreAggregationsList.empty()) {
    // Discarding has to come before AsChange, which builds the update from whatever the aggregate
    // still holds.
    aggregate.DiscardAggregations(std::vector<std::string>(dbConf.IgnoreAggregationsList.begin(),
                                                           dbConf.IgnoreAggregationsList.end()));
  }
  DBM update = aggregate.AsChange();
  AnalyticsRecordAggregate stored;
  stored.OrgID = aggregate.OrgID;
  stored.Mixed = mixed;
  log_.WithField("collection", collection).Debug("Attempt to upsert aggregated doc");
  // The upsert fills stored with the resulting document, including the counts of earlier batches.
  if (base::Error err = store->Upsert(ctx, &stored, query, update)) {
    log_.WithField("query", base::Sprintf("%v", query)).Error("UPSERT Failure: " + err.Message());
    return err;
  }
  *countersStored = true;
  // Averages depend on the accumulated totals, so they are computed from the stored document and
  // not from this batch; hence the second upsert.
  DBM avg = stored.AsTimeUpdate();
  AnalyticsRecordAggregate withAverages;
  withAverages.OrgID = aggregate.OrgID;
  withAverages.Mixed = mixed;
  if (base::Error err = store->Upsert(ctx, &withAverages, query, avg)) {
    log_.WithField("query", base::Sprintf("%v", query))
        .Error("AvgUpdate Failure: " + err.Message());
    return err;
  }
  // The limit is exclusive: with 1000, a document of 1000 tags passes quietly and one of 1001
  // raises the alert.
  if (dbConf.ThresholdLenTagList != -1 &&
      int64_t(withAverages.Tags.size()) > dbConf.ThresholdLenTagList) {
    printAlert(dbConf.ThresholdLenTagList, withAverages);
  }
  return {};
}

base::Error MongoAggregateUlvo::WriteData(const base::Context& ctx, const Batch& records) {
  // The set starts empty for each batch and lives through the nested retries of that batch.
  Written written;
  return writeData(ctx, records, written);
}

base::Error MongoAggregateUlvo::writeData(const base::Context& ctx, const Batch& records,
                                          Written& written) {
  std::vector<AnalyticsRecord> kept;
  for (const Dynamic& item : records) {
    const AnalyticsRecord* r = item.As<AnalyticsRecord>();
    // Items of another type and MCP records are left out; a batch with nothing else succeeds
    // without touching the database.
    if (r == nullptr || r->MCPStats.IsMCP) continue;
    kept.push_back(*r);
  }
  if (kept.empty()) return {};
  log_.Debugf("Attempting to write %d records", kept.size());
  // The live aggregation time is read on each call, so a retry aggregates with the reduced value.
  auto perOrg = AggregateData(kept, dbConf.TrackAllPaths,
                              std::vector<std::string>(dbConf.IgnoreTagPrefixList.begin(),
                                                       dbConf.IgnoreTagPrefixList.end()),
                              dbConf.Base.MongoURL, aggregationTime_.load());
  // The organisation's own collection comes first, then the mixed one if enabled.
  std::vector<bool> passes{false};
  if (dbConf.UseMixedCollection) passes.push_back(true);
  for (const auto& [org, aggregate] : perOrg) {
    for (bool mixed : passes) {
      // A pass whose counters the interrupted call already stored is not
      // stored again, or its counters would be added twice. That includes
      // the pass whose lists and averages (the upsert that grows the
      // document) were refused as too large: its counters went in first.
      if (written.count({org, mixed}) > 0) continue;
      bool countersStored = false;
      if (base::Error err = writeAggregate(ctx, aggregate, mixed, &countersStored)) {
        // Noted before the retry below, since the counters stand even though the second upsert
        // failed.
        if (countersStored) written.insert({org, mixed});
        if (!ShouldSelfHeal(err)) return err;
        // The nested call aggregates the whole batch again and skips the passes in written. Depth
        // is limited by the halving: from 60 it can go through 30, 15, 7, 3 and 1, after which
        // ShouldSelfHeal refuses and the error is returned.
        if (base::Error again = writeData(ctx, records, written)) return again;
        log_.Info("Self-healing successful");
        // The nested call has already finished the remaining organisations and logged the purge
        // count, so the outer loop must not go on.
        return {};
      }
      written.insert({org, mixed});
    }
    log_.Debug("Processed aggregated data for " + org);
  }
  log_.Infof("Purged %d records...", kept.size());
  return {};
}

// Uptime batches are dropped with a warning; nothing is stored.
void MongoAggregateUlvo::WriteUptimeData(const Batch&) {
  log_.Warn("Mongo Aggregate should not be writing uptime data!");
}

}  // namespace norq::analytics::ulvos::mongodb
