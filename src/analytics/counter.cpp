/*
 * Merges one record's counter into an aggregated one, or copies it when there is none yet.
 */
#include "analytics/counter.h"

namespace norq::analytics {

NORQ_RECORD_INSTANCE(ErrorData)
NORQ_RECORD_INSTANCE(Counter)

NORQ_RECORD_SPECIAL_MEMBERS_DEFAULT(Counter);

reflect::Ptr<Counter> incrementOrSetUnit(const Counter& b, reflect::Ptr<Counter> c) {
  if (!c) return reflect::Ptr<Counter>::Make(b);
  MergeCounter(b, *c);
  return c;
}

void MergeCounter(const Counter& b, Counter& c) {
  c.Hits += b.Hits;
  c.Success += b.Success;
  c.ErrorTotal += b.ErrorTotal;
  for (const auto& [code, n] : b.ErrorMap) c.ErrorMap[code] += n;
  c.TotalRequestTime += b.TotalRequestTime;
  // Must follow both sums above: hits 1 and 3 with times 10 and 50 give 60 / 4 = 15.
  c.RequestTime = c.TotalRequestTime / double(c.Hits);
  if (b.MaxLatency > c.MaxLatency) c.MaxLatency = b.MaxLatency;
  if (b.MaxUpstreamLatency > c.MaxUpstreamLatency) c.MaxUpstreamLatency = b.MaxUpstreamLatency;
  // Only the minima depend on this test; the maxima and latency totals take in counters with
  // errors too.
  if (b.ErrorTotal == 0) {
    if (b.MinLatency < c.MinLatency) c.MinLatency = b.MinLatency;
    if (b.MinUpstreamLatency < c.MinUpstreamLatency) c.MinUpstreamLatency = b.MinUpstreamLatency;
  }
  c.TotalLatency += b.TotalLatency;
  c.TotalUpstreamLatency += b.TotalUpstreamLatency;
}

}  // namespace norq::analytics
