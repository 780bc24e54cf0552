// Rolling 100,000 analytics records of 1,000 APIs and 10 organisations up
// into per-organisation aggregates (AggregateData). tools/gobench/analytics
// builds the same records and does the same merge with plain Go maps; both
// print the same check line (organisations, hits, dimension entries).
//
// bench-deps below is read by bench/CMakeLists.txt.
// bench-deps: norq::analytics
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "analytics/analytics_record_aggregate.h"

namespace {

namespace analytics = norq::analytics;

// Every field value follows from the record's index, so repeated runs work on identical data. The
// records are built once into a static list, which the benchmark hands to AggregateData: first
// untimed, to print the check line, then once per timed round. Check reduces a result to three
// sums, so two implementations that disagree on them print different lines.
std::vector<analytics::AnalyticsRecord> MakeRecords(int n) {
  static const int64_t kCodes[] = {200, 200, 201, 304, 404, 500, 200, 429};
  static const char* const kISO[] = {"GB", "US", "DE", "FR"};
  const norq::base::Time base = norq::base::Time::FromCivil(2026, 12, 15, 10, 0, 0, 0, 0,
                                                            norq::base::Time::Zone::kUTC, "UTC");
  std::vector<analytics::AnalyticsRecord> out(n);
  for (int i = 0; i < n; ++i) {
    analytics::AnalyticsRecord& r = out[i];
    r.OrgID = "org-" + std::to_string(i % 10);
    r.APIID = "api-" + std::to_string(i % 1000);
    r.APIName = "API " + std::to_string(i % 1000);
    r.APIVersion = "v" + std::to_string(i % 3);
    r.APIKey = "k" + std::to_string(i % 5000);
    r.Alias = "alias-" + std::to_string(i % 5000);
    // Only indexes divisible by 4 get here, so i % 200 yields 50 distinct ids (client-0, client-4
    // ... client-196). The other records keep OauthID as constructed.
    if (i % 4 == 0) r.OauthID = "client-" + std::to_string(i % 200);
    r.Path = "/path/" + std::to_string(i % 20) + ".json";
    r.Geo.Country.ISOCode = kISO[i % 4];
    // Index 97 gets -1, although 97 % 8 = 1 would have picked 200.
    r.ResponseCode = i % 97 == 0 ? -1 : kCodes[i % 8];
    r.RequestTime = r.Latency.Total = 10 + i % 90;
    r.Latency.Upstream = 5 + i % 50;
    r.Network = {i % 3, i % 2, 100 + i % 1000, 200 + i % 500};
    r.Tags = {"tag-" + std::to_string(i % 7), "key-" + std::to_string(i % 11), " env.prod "};
    r.TrackPath = i % 2 == 0;
    // The cast comes before the multiplication because i * 10 * 1000000 stops fitting a 32-bit int
    // at i = 215.
    r.TimeStamp = base.Add(norq::base::Duration(int64_t(i) * 10 * 1000000));
  }
  return out;
}

std::string Check(norq::reflect::Map<std::string, analytics::AnalyticsRecordAggregate>& out) {
  int64_t hits = 0, entries = 0;
  for (auto& [org, a] : out) {
    hits += a.Total.Hits;
    for (auto* m : {&a.APIKeys, &a.Errors, &a.Versions, &a.APIID, &a.OauthIDs, &a.Geo, &a.Tags,
                    &a.Endpoints, &a.ApiEndpoint}) {
      entries += int64_t(m->size());
    }
    // These two hold a map per key, so the inner sizes are summed: keys with 3 and 2 endpoints add
    // 5 entries, not 2.
    for (auto& [k, m] : a.KeyEndpoint) entries += int64_t(m.size());
    for (auto& [k, m] : a.OauthEndpoint) entries += int64_t(m.size());
  }
  return "organisations=" + std::to_string(out.size()) + " hits=" + std::to_string(hits) +
         " entries=" + std::to_string(entries);
}

void BM_AggregateData(benchmark::State& state) {
  static const std::vector<analytics::AnalyticsRecord> records = MakeRecords(100000);
  static const std::vector<std::string> kNoPrefixes;
  {
    // The enclosing scope destroys this result before timing starts.
    auto out = analytics::AggregateData(records, false, kNoPrefixes, "", 1);
    std::printf("%s\n", Check(out).c_str());
  }
  for (auto _ : state) {
    // The result dies at the end of each round, so freeing it is part of the measured time.
    auto out = analytics::AggregateData(records, false, kNoPrefixes, "", 1);
    benchmark::DoNotOptimize(out);
  }
  state.counters["records/s"] = benchmark::Counter(
      double(records.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AggregateData)->Unit(benchmark::kMillisecond);

}  // namespace
