/*
 * Computes the start of the time bucket that a record belongs to. Truncation rebuilds a time from
 * its civil parts in its own zone, while longer buckets rely on a process-wide map from
 * destination to current bucket start. setAggregateTimestamp reads that map and writes it back
 * when a bucket has run out, so its result depends on earlier calls for the same destination.
 */
#include "analytics/aggregate_timestamp.h"

#include <map>
#include <mutex>
#include <shared_mutex>

namespace norq::analytics {

namespace {

struct Tracking {
  std::shared_mutex mutex;
  std::map<std::string, base::Time, std::less<>> lastDocumentTimestamp;
};

// The state is allocated once and never freed, so it stays usable while other static objects are
// destroyed at exit.
Tracking& State() {
  static Tracking* t = new Tracking();
  return *t;
}

// Going through the civil parts keeps offset and zone, so a zone that is off by half an hour still
// truncates to its own full hour.
base::Time Truncate(const base::Time& t, bool to_hour) {
  base::Time::Civil c = t.Date();
  return base::Time::FromCivil(c.year, c.month, c.day, c.hour, to_hour ? 0 : c.minute, 0, 0,
                               t.Offset(), t.ZoneKind(), t.ZoneName());
}

}  // namespace

base::Time TruncateToMinute(const base::Time& t) { return Truncate(t, false); }

base::Time TruncateToHour(const base::Time& t) { return Truncate(t, true); }

void SetlastTimestampAgggregateRecord(const std::string& id, const base::Time& date) {
  Tracking& s = State();
  std::unique_lock lock(s.mutex);
  s.lastDocumentTimestamp[id] = date;
}

base::Time getLastDocumentTimestamp(const std::string& id, bool* found) {
  Tracking& s = State();
  std::shared_lock lock(s.mutex);
  auto it = s.lastDocumentTimestamp.find(id);
  *found = it != s.lastDocumentTimestamp.end();
  return *found ? it->second : base::Time();
}

base::Time setAggregateTimestamp(const std::string& dbIdentifier, const base::Time& asTime,
                                 int64_t aggregationTime) {
  if (aggregationTime == 60) return TruncateToHour(asTime);
  if (dbIdentifier.empty()) return TruncateToMinute(asTime);
  bool found = false;
  base::Time last = getLastDocumentTimestamp(dbIdentifier, &found);
  if (!found || last.IsZero()) {
    last = TruncateToMinute(asTime);
    SetlastTimestampAgggregateRecord(dbIdentifier, last);
  }
  // The end of a bucket is exclusive. With 5 minutes and a first record at 10:02:30 the start is
  // 10:02; 10:06:59 still joins it, while 10:07:00 is not before the end and opens a bucket at
  // 10:07.
  if (last.Add(base::Duration(aggregationTime * base::kMinute.Nanoseconds())).After(asTime)) {
    return last;
  }
  last = TruncateToMinute(asTime);
  SetlastTimestampAgggregateRecord(dbIdentifier, last);
  return last;
}

}  // namespace norq::analytics
