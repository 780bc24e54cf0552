// The flattened view of an aggregate and the removal of unwanted
// dimensions.
#include <utility>

#include "analytics/aggregate_update.h"
#include "analytics/analytics_record_aggregate.h"
#include "analytics/key_builders.h"
#include "analytics/logger/log.h"

namespace norq::analytics {

namespace {

// Both operands are cast to double, so a total of 10 over 4 hits gives 2.5 and not 2. With no hits
// the division is skipped and the stored averages stay as they were.
void fnLatencySetter(Counter& c) {
  if (c.Hits <= 0) return;
  c.Latency = double(c.TotalLatency) / double(c.Hits);
  c.UpstreamLatency = double(c.TotalUpstreamLatency) / double(c.Hits);
}

// Collects dimension entries; with escape set each key is made safe as one
// step of a field path.
class Collector {
 public:
  explicit Collector(bool escape) : escape_(escape) {}

  // Null counters are left out. Each entry holds a raw pointer to the map's own counter, so the
  // averages refreshed here land in the aggregate itself, and an entry is usable only while that
  // counter lives.
  void AddMap(const char* name, CounterMap& map) {
    for (auto& [key, counter] : map) {
      if (!counter) continue;
      fnLatencySetter(*counter);
      out_.push_back({name, Key(key), counter.get()});
    }
  }
  void AddNested(const char* name, reflect::Map<std::string, CounterMap>& map) {
    for (auto& [outer, inner] : map) {
      for (auto& [key, counter] : inner) {
        if (!counter) continue;
        fnLatencySetter(*counter);
        out_.push_back({name, Key(outer) + "." + Key(key), counter.get()});
      }
    }
  }
  // Moves the entries out, so a collector serves for a single collection.
  std::vector<Dimension> Take() { return std::move(out_); }

 private:
  std::string Key(const std::string& k) const { return escape_ ? EscapeFieldPathKey(k) : k; }

  bool escape_;
  std::vector<Dimension> out_;
};

std::vector<Dimension> Collect(AnalyticsRecordAggregate& a, bool escape) {
  Collector c(escape);
  c.AddMap("apiid", a.APIID);
  c.AddMap("errors", a.Errors);
  c.AddMap("versions", a.Versions);
  c.AddMap("apikeys", a.APIKeys);
  c.AddMap("oauthids", a.OauthIDs);
  c.AddMap("geo", a.Geo);
  c.AddMap("tags", a.Tags);
  c.AddMap("endpoints", a.Endpoints);
  c.AddNested("keyendpoints", a.KeyEndpoint);
  c.AddNested("oauthendpoints", a.OauthEndpoint);
  c.AddMap("apiendpoints", a.ApiEndpoint);
  std::vector<Dimension> out = c.Take();
  fnLatencySetter(a.Total);
  // The total is added even when all the maps are empty. Its empty name tells the update builder
  // that there is no parent step, which gives paths such as total.hits.
  out.push_back({"", "total", &a.Total});
  return out;
}

}  // namespace

std::vector<Dimension> AnalyticsRecordAggregate::Dimensions() { return Collect(*this, false); }

std::vector<Dimension> FieldPathDimensions(AnalyticsRecordAggregate& aggregate) {
  return Collect(aggregate, true);
}

void SetLatencyAverages(Counter& counter) { fnLatencySetter(counter); }

// Field name and dimension name are both accepted, but only in these exact spellings: TAGS or
// keyendpoint just logs a warning, and the loop goes on with the next name. Total is not touched,
// so records of a discarded dimension still count there.
void AnalyticsRecordAggregate::DiscardAggregations(const std::vector<std::string>& fields) {
  for (const std::string& f : fields) {
    if (f == "APIID" || f == "apiid") {
      // The replacement is an empty map rather than a nil one, a difference that callers can
      // observe through IsNil.
      APIID = CounterMap::Empty();
    } else if (f == "Errors" || f == "errors") {
      Errors = CounterMap::Empty();
    } else if (f == "Versions" || f == "versions") {
      Versions = CounterMap::Empty();
    } else if (f == "APIKeys" || f == "apikeys") {
      APIKeys = CounterMap::Empty();
    } else if (f == "OauthIDs" || f == "oauthids") {
      OauthIDs = CounterMap::Empty();
    } else if (f == "Geo" || f == "geo") {
      Geo = CounterMap::Empty();
    } else if (f == "Tags" || f == "tags") {
      Tags = CounterMap::Empty();
    } else if (f == "Endpoints" || f == "endpoints") {
      Endpoints = CounterMap::Empty();
    } else if (f == "KeyEndpoint" || f == "keyendpoints") {
      KeyEndpoint = reflect::Map<std::string, CounterMap>::Empty();
    } else if (f == "OauthEndpoint" || f == "oauthendpoints") {
      OauthEndpoint = reflect::Map<std::string, CounterMap>::Empty();
    } else if (f == "ApiEndpoint" || f == "apiendpoints") {
      ApiEndpoint = CounterMap::Empty();
    } else {
      logger::Log()
          .WithField("prefix", "mongo-ulvo-aggregate")
          .WithField("field", f)
          .Warn("Invalid field in the ignore list. Skipping.");
    }
  }
}

}  // namespace norq::analytics
