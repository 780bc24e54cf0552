// The time buckets of aggregates: wall-clock truncation to the minute or
// the hour, and the process-wide start of the current minute bucket per
// destination (lastDocumentTimestamp), which lets one destination's
// buckets span aggregationTime minutes.
//
// Thread-safety: every function may be called from any thread. The
// tracking map is guarded by a reader/writer lock; no lock is held between
// the read and the later write of setAggregateTimestamp, so two calls for
// one destination at once may both open a bucket (at the same minute).
#pragma once

#include <string>

#include "base/time.h"

namespace norq::analytics {

// The start of t's minute, and of its hour, in t's own zone.
base::Time TruncateToMinute(const base::Time& t);
base::Time TruncateToHour(const base::Time& t);

// The start of the bucket that a record at asTime joins: the start of its
// hour for aggregationTime 60, of its minute for an empty dbIdentifier,
// otherwise the tracked start while asTime lies before it plus
// aggregationTime minutes, else (and then tracked) the start of its minute.
base::Time setAggregateTimestamp(const std::string& dbIdentifier, const base::Time& asTime,
                                 int64_t aggregationTime);

// Makes date the tracked bucket start of destination id.
void SetlastTimestampAgggregateRecord(const std::string& id, const base::Time& date);
// The tracked bucket start of id; *found tells whether there is one.
base::Time getLastDocumentTimestamp(const std::string& id, bool* found);

}  // namespace norq::analytics
