/*
 * Builds the two MongoDB updates that store an aggregate. AsChange walks the escaped dimensions
 * and passes one growing document through generateBSONFromProperty, which adds counts, labels and
 * extremes for each counter. AsTimeUpdate then derives averages, sorted error lists and
 * per-dimension lists from the totals held in the aggregate, and it writes some of these back into
 * the counters. Both address fields by dotted paths, so keys from records must be escaped before
 * they are joined.
 */
#include "analytics/aggregate_update.h"

#include <algorithm>

#include "analytics/aggregate_timestamp.h"
#include "analytics/key_builders.h"

namespace norq::analytics {

using persistent::model::DBM;
using reflect::Dynamic;

namespace {

// Returns the document under an operator for editing in place. A missing entry, or one of another
// type, is first replaced by an empty document.
DBM& Op(DBM& doc, const char* op) {
  Dynamic& d = doc[op];
  if (d.As<DBM>() == nullptr) d = Dynamic::Of(DBM());
  return *d.MutableAs<DBM>();
}

// The result ends in a dot so that a field name can be appended directly: apiid and x give
// apiid.x., while an empty parent and total give total.
std::string Prefix(const std::string& parent, const std::string& unit) {
  return parent.empty() ? unit + "." : parent + "." + unit + ".";
}

double Average(double total, int64_t hits) { return hits > 0 ? total / double(hits) : 0; }

// The averages and the error list of one counter, as the second update
// sets them.
void SetAverages(const std::string& prefix, const std::string& parent, const std::string& unit,
                 Counter& counter, DBM& update) {
  // The request time average goes only into the update; the counter's own RequestTime keeps its
  // value. The latency averages below are stored in the counter as well, so copies made afterwards
  // carry them.
  double request_time = Average(counter.TotalRequestTime, counter.Hits);
  SetErrorList(parent, unit, counter, update);
  DBM& set = Op(update, "$set");
  set[prefix + "requesttime"] = Dynamic::Of(request_time);
  counter.Latency = Average(double(counter.TotalLatency), counter.Hits);
  counter.UpstreamLatency = Average(double(counter.TotalUpstreamLatency), counter.Hits);
  set[prefix + "latency"] = Dynamic::Of(counter.Latency);
  set[prefix + "upstreamlatency"] = Dynamic::Of(counter.UpstreamLatency);
}

}  // namespace

// The document is taken by value and returned, so a caller that moves it in avoids a copy for each
// dimension.
DBM generateBSONFromProperty(const std::string& parent, const std::string& thisUnit,
                             const Counter& incVal, DBM newUpdate) {
  const std::string p = Prefix(parent, thisUnit);
  DBM& inc = Op(newUpdate, "$inc");
  inc[p + "hits"] = Dynamic::Of(incVal.Hits);
  inc[p + "success"] = Dynamic::Of(incVal.Success);
  inc[p + "errortotal"] = Dynamic::Of(incVal.ErrorTotal);
  for (const auto& [code, n] : incVal.ErrorMap) {
    inc[p + "errormap." + code] = Dynamic::Of(n);
  }
  inc[p + "totalrequesttime"] = Dynamic::Of(incVal.TotalRequestTime);
  inc[p + "totalupstreamlatency"] = Dynamic::Of(incVal.TotalUpstreamLatency);
  inc[p + "totallatency"] = Dynamic::Of(incVal.TotalLatency);
  // Connection and byte counts are added like every other count (setting
  // them would keep only the last batch's figures), as the SQL rows add
  // them on conflict.
  inc[p + "openconnections"] = Dynamic::Of(incVal.OpenConnections);
  inc[p + "closedconnections"] = Dynamic::Of(incVal.ClosedConnections);
  inc[p + "bytesin"] = Dynamic::Of(incVal.BytesIn);
  inc[p + "bytesout"] = Dynamic::Of(incVal.BytesOut);

  DBM& set = Op(newUpdate, "$set");
  set[p + "identifier"] = Dynamic::Of(incVal.Identifier);
  set[p + "humanidentifier"] = Dynamic::Of(incVal.HumanIdentifier);
  set[p + "lasttime"] = Dynamic::Of(incVal.LastTime);

  // Extremes cannot be added up, so $max lets the database keep the larger of the stored and the
  // new value.
  DBM& max = Op(newUpdate, "$max");
  max[p + "maxlatency"] = Dynamic::Of(incVal.MaxLatency);
  max[p + "maxupstreamlatency"] = Dynamic::Of(incVal.MaxUpstreamLatency);

  // When all hits are errors, or there are none, no minimum is written. Two hits with one error do
  // write one, and an empty counter (0 equals 0) does not.
  if (incVal.Hits != incVal.ErrorTotal) {
    DBM& min = Op(newUpdate, "$min");
    min[p + "minlatency"] = Dynamic::Of(incVal.MinLatency);
    min[p + "minupstreamlatency"] = Dynamic::Of(incVal.MinUpstreamLatency);
  }
  return newUpdate;
}

DBM AnalyticsRecordAggregate::AsChange() {
  DBM update;
  Op(update, "$inc");
  Op(update, "$set");
  Op(update, "$max");
  for (const Dimension& d : FieldPathDimensions(*this)) {
    update = generateBSONFromProperty(d.Name, d.Value, *d.Counter, std::move(update));
  }
  // The timeid parts are taken from the truncated time in its own zone, so they name the local
  // hour and not the UTC one.
  base::Time ts = TruncateToMinute(TimeStamp);
  base::Time::Civil c = ts.Date();
  DBM& set = Op(update, "$set");
  set["timestamp"] = Dynamic::Of(ts);
  set["expireAt"] = Dynamic::Of(ExpireAt);
  set["timeid.year"] = Dynamic::Of(int64_t(c.year));
  set["timeid.month"] = Dynamic::Of(int64_t(c.month));
  set["timeid.day"] = Dynamic::Of(int64_t(c.day));
  set["timeid.hour"] = Dynamic::Of(int64_t(c.hour));
  set["lasttime"] = Dynamic::Of(LastTime);
  return update;
}

void SetErrorList(const std::string& parent, const std::string& thisUnit, Counter& counter,
                  DBM& newUpdate) {
  reflect::Slice<ErrorData> list = reflect::Slice<ErrorData>::Empty();
  for (const auto& [code, n] : counter.ErrorMap) list.push_back({code, n});
  // Codes are compared as strings. Sorting makes the list independent of the order in which the
  // error map is walked.
  std::stable_sort(list.begin(), list.end(),
                   [](const ErrorData& a, const ErrorData& b) { return a.Code < b.Code; });
  // The counter gets its copy first, because the next statement moves the list into the update.
  counter.ErrorList = list;
  Op(newUpdate, "$set")[Prefix(parent, thisUnit) + "errorlist"] = Dynamic::Of(std::move(list));
}

reflect::Slice<Counter> getRecords(const std::string& fieldName, CounterMap& data, DBM& newUpdate) {
  auto out = reflect::Slice<Counter>::Empty();
  for (auto& [key, counter] : data) {
    if (!counter) continue;
    std::string unit = EscapeFieldPathKey(key);
    // This has to run before the copy below, since it fills in the latencies and the error list
    // that the copied counter should contain.
    SetAverages(Prefix(fieldName, unit), fieldName, unit, *counter, newUpdate);
    out.push_back(*counter);
  }
  return out;
}

// Averages come from the totals of this object, so they describe a stored document only if the
// aggregate holds that document's merged totals.
DBM AnalyticsRecordAggregate::AsTimeUpdate() {
  DBM update;
  Op(update, "$set");
  auto list = [&update](const std::string& name, reflect::Slice<Counter> records) {
    Op(update, "$set")["lists." + name] = Dynamic::Of(std::move(records));
  };
  const std::pair<const char*, CounterMap*> maps[] = {
      {"apiid", &APIID},     {"errors", &Errors},      {"versions", &Versions},
      {"apikeys", &APIKeys}, {"oauthids", &OauthIDs},  {"geo", &Geo},
      {"tags", &Tags},       {"endpoints", &Endpoints}};
  for (const auto& [name, map] : maps) list(name, getRecords(name, *map, update));
  // Nested dimensions get one list per outer key, such as lists.keyendpoints.k, and the same
  // escaped key serves for the list and for the counter paths.
  for (auto& [key, inner] : KeyEndpoint) {
    std::string k = EscapeFieldPathKey(key);
    list("keyendpoints." + k, getRecords("keyendpoints." + k, inner, update));
  }
  for (auto& [client, inner] : OauthEndpoint) {
    std::string k = EscapeFieldPathKey(client);
    list("oauthendpoints." + k, getRecords("oauthendpoints." + k, inner, update));
  }
  list("apiendpoints", getRecords("apiendpoints", ApiEndpoint, update));
  // The total is a single counter, so it gets averages and an error list but no entry under lists.
  SetAverages("total.", "", "total", Total, update);
  return update;
}

}  // namespace norq::analytics
