/*
 * Condenses uptime check reports into one aggregate per organisation, and builds the SQL
 * assignments that merge such aggregates into rows already stored. Each counted report becomes a
 * one-hit counter that is folded into the organisation's totals, its address and, for failures,
 * its response code. Averages are derived from summed time and hits on both paths, so merging does
 * not average averages.
 */
#include "analytics/uptime.h"

#include "analytics/aggregate_timestamp.h"
#include "base/strconv.h"

namespace norq::analytics {

NORQ_RECORD_INSTANCE(UptimeReportData)
NORQ_RECORD_INSTANCE(UptimeReportAggregate)
NORQ_RECORD_INSTANCE(UptimeReportAggregateSQL)

namespace {

// Adds the record counter's counts into c (or copies it when c is nil).
reflect::Ptr<Counter> MergeUptime(const Counter& b, reflect::Ptr<Counter> c) {
  if (!c) return reflect::Ptr<Counter>::Make(b);
  c->Hits += b.Hits;
  c->Success += b.Success;
  c->ErrorTotal += b.ErrorTotal;
  c->TotalRequestTime += b.TotalRequestTime;
  for (const auto& [code, n] : b.ErrorMap) c->ErrorMap[code] += n;
  // With times 100 and 300 this gives 400 / 2 = 200. The callers pass a counter with one hit, so
  // the divisor is not zero even when c was merely registered.
  c->RequestTime = c->TotalRequestTime / double(c->Hits);
  return c;
}

UptimeReportAggregate NewUptimeAggregate(const UptimeReportData& r) {
  UptimeReportAggregate a;
  a.URL.MakeEmpty();
  a.Errors.MakeEmpty();
  a.Total.ErrorMap.MakeEmpty();
  // The hour, TimeID and expiry come from the organisation's first report; later reports leave
  // them as they are.
  a.TimeStamp = TruncateToHour(r.TimeStamp);
  base::Time::Civil c = r.TimeStamp.Date();
  a.TimeID = {c.year, c.month, c.day, c.hour};
  a.OrgID = r.OrgID;
  a.ExpireAt = r.ExpireAt;
  return a;
}

}  // namespace

reflect::Map<std::string, UptimeReportAggregate> AggregateUptimeData(
    const std::vector<UptimeReportData>& reports) {
  auto out = reflect::Map<std::string, UptimeReportAggregate>::Empty();
  for (const UptimeReportData& r : reports) {
    if (r.OrgID.empty()) continue;
    auto it = out.find(r.OrgID);
    if (it == out.end()) it = out.Items().emplace(r.OrgID, NewUptimeAggregate(r)).first;
    UptimeReportAggregate& a = it->second;
    // Follows the order of the input, not the greatest time.
    a.LastTime = r.TimeStamp;

    // A code of -1 registers the address with a zero counter and adds no hit, so the totals stay
    // unchanged. An address already present keeps its counts.
    if (r.ResponseCode == -1) {
      if (!r.URL.empty() && !a.URL.contains(r.URL)) {
        Counter& c = a.URL[r.URL].Allocate();
        c.Identifier = r.URL;
      }
      continue;
    }

    Counter counter;
    counter.Hits = 1;
    counter.RequestTime = counter.TotalRequestTime = double(r.RequestTime);
    counter.LastTime = r.TimeStamp;
    counter.ErrorMap.MakeEmpty();
    counter.ErrorList.MakeEmpty();
    a.Total.Hits++;
    a.Total.TotalRequestTime += double(r.RequestTime);
    a.Total.RequestTime = a.Total.TotalRequestTime / double(a.Total.Hits);

    const std::string code = base::Itoa(r.ResponseCode);
    // Successful codes go into ErrorMap too. A code outside both ranges, such as 302, still adds a
    // hit and its time but counts as neither success nor error.
    if (r.ResponseCode >= 400) {
      counter.ErrorTotal = 1;
      counter.ErrorMap[code] = 1;
      a.Total.ErrorTotal++;
      a.Total.ErrorMap[code]++;
    } else if (r.ResponseCode >= 200 && r.ResponseCode <= 299) {
      counter.Success = 1;
      counter.ErrorMap[code] = 1;
      a.Total.Success++;
      a.Total.ErrorMap[code]++;
    }

    if (!r.URL.empty()) {
      auto& slot = a.URL[r.URL];
      // An empty slot receives a fresh copy; an existing counter is updated in place.
      slot = MergeUptime(counter, slot);
      slot->Identifier = r.URL;
    }
    auto found = a.Errors.find(code);
    reflect::Ptr<Counter> merged =
        MergeUptime(counter, found == a.Errors.end() ? nullptr : found->second);
    // For a success the merged counter has no errors and is dropped, so Errors holds failing codes
    // alone.
    if (merged->ErrorTotal > 0) {
      merged->Identifier = code;
      a.Errors[code] = merged;
    }
  }
  return out;
}

// Maps a column to its new value on conflict, for example counter_hits to "t.counter_hits +
// tmp.counter_hits". Counter columns matched by no branch get no assignment. The average is
// rebuilt from both rows: 400 over 2 hits plus 200 over 1 gives 600 / 3 = 200.
std::map<std::string, Expr> OnConflictUptimeAssignments(const std::string& tableName,
                                                        const std::string& tempTable) {
  std::map<std::string, Expr> out;
  auto sum = [&](const std::string& col) {
    out[col] = {tableName + "." + col + " + " + tempTable + "." + col, {}};
  };
  for (const reflect::Field& f : reflect::TypeOf<Code>().Fields()) sum("code_" + f.tag.Get("json"));
  for (const reflect::Field& f : reflect::TypeOf<Counter>().Fields()) {
    const std::string key = f.tag.Get("json");
    const std::string col = "counter_" + key;
    if (key == "hits" || key == "error" || key == "success" || key == "total_request_time") {
      sum(col);
    } else if (key == "last_time") {
      // The incoming row's time replaces the stored one without a comparison.
      out[col] = {tempTable + "." + col, {}};
    } else if (key == "request_time") {
      // A row of addresses that were only registered has no hits: the
      // division is guarded and the stored average stays when neither row
      // has any, or PostgreSQL and strict MariaDB refuse the whole slice.
      out[col] = {"COALESCE((" + tableName + ".counter_total_request_time  +" + tempTable + "." +
                      "counter_total_request_time" + ")/NULLIF( " + tableName + ".counter_hits + " +
                      tempTable + ".counter_hits" + ", 0), " + tableName + "." + col + ")",
                  {}};
    }
  }
  return out;
}

}  // namespace norq::analytics
