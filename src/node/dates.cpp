/*
 * Does day arithmetic on UTC civil fields, whatever zone the given time carries.
 */
#include "node/handler.h"

namespace norq::node {

base::Time StartOfDay(const base::Time& t) {
  const base::Time::Civil c = t.UTC().Date();
  return base::Time::FromCivil(c.year, c.month, c.day, 0, 0, 0, 0, 0, base::Time::Zone::kUTC,
                               "UTC");
}

base::Time AddDays(const base::Time& t, int n) {
  const base::Time u = t.UTC();
  const base::Time::Civil c = u.Date();
  // The day may leave the month, as in 31 + 1 = 32; the result relies on FromCivil carrying it
  // over.
  return base::Time::FromCivil(c.year, c.month, c.day + n, c.hour, c.minute, c.second,
                               u.Nanosecond(), 0, base::Time::Zone::kUTC, "UTC");
}

base::Time GetStartOfDayWithOffset(int n) { return StartOfDay(AddDays(base::Time::Now(), n)); }

}  // namespace norq::node
