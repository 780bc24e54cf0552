// The Prometheus client of the Prometheus exporter: counter and histogram
// vectors with a child per list of label values, the process-wide registry
// they are registered in (a name registers once), and the text exposition
// format (version 0.0.4) of everything registered, as the Go client writes
// it: families sorted by name, series by their labels, label names sorted
// within a series, "le" last on buckets, floats in Go's shortest 'g' form.
//
// A vector holds at most maxSeries children: label values from records
// would otherwise grow a metric without bound on an endpoint anyone can
// scrape. Observations for a further label set are dropped and counted,
// and the count is exposed as "vorl_prometheus_dropped_series_total" with
// the metric's name as the label "metric".
//
// Thread-safety: every operation may be called from any thread; each
// vector and the registry take their own lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"

namespace norq::analytics::ulvos::exporters {

inline constexpr size_t kPrometheusMaxSeries = 10000;

// Go's strconv.FormatFloat(f, 'g', -1, 64) with the exposition's spellings
// of the infinities and NaN.
std::string promFloat(double f);

class PromVec {
 public:
  PromVec(std::string name, std::string help, std::vector<std::string> labels,
          size_t maxSeries = kPrometheusMaxSeries);
  virtual ~PromVec() = default;

  const std::string& Name() const { return name_; }
  // Appends the family; nothing when it has no series.
  void Write(std::string* out) const;
  uint64_t Dropped() const;

 protected:
  struct Series {
    double value = 0;               // counters
    std::vector<uint64_t> buckets;  // histograms: per bucket, not cumulative
    uint64_t count = 0;
    double sum = 0;
  };
  // The child for the values, made when missing; null (after counting the
  // drop) when the cap is reached, and an error on a wrong value count.
  base::Error Child(const std::vector<std::string>& values, Series** out);
  virtual const char* Type() const = 0;
  virtual void WriteSeries(std::string* out, const std::string& labels, const Series& s) const = 0;

  std::string name_, help_;
  std::vector<std::string> labels_;
  size_t maxSeries_;
  mutable std::mutex mu_;
  std::map<std::vector<std::string>, Series> series_;
  uint64_t dropped_ = 0;
};

class PromCounterVec final : public PromVec {
 public:
  using PromVec::PromVec;
  base::Error Add(const std::vector<std::string>& values, double v);

 private:
  const char* Type() const override { return "counter"; }
  void WriteSeries(std::string* out, const std::string& labels, const Series& s) const override;
};

class PromHistogramVec final : public PromVec {
 public:
  // buckets must be strictly increasing.
  PromHistogramVec(std::string name, std::string help, std::vector<std::string> labels,
                   std::vector<double> buckets, size_t maxSeries = kPrometheusMaxSeries);
  base::Error Observe(const std::vector<std::string>& values, double v);

 private:
  const char* Type() const override { return "histogram"; }
  void WriteSeries(std::string* out, const std::string& labels, const Series& s) const override;

  std::vector<double> bounds_;
};

// The process-wide registry.
class PromRegistry {
 public:
  static PromRegistry& Default();
  // Fails for a name already registered.
  base::Error Register(std::shared_ptr<PromVec> vec);
  bool Unregister(const PromVec* vec);
  // The text exposition of every registered family.
  std::string Gather() const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<PromVec>> vecs_;
};

}  // namespace norq::analytics::ulvos::exporters
