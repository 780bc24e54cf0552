/*
 * Keeps counter and histogram series in memory and renders them as Prometheus text. Add and
 * Observe take the vector's mutex, let Child find or create the series for a list of label values,
 * and update it in place. Gather copies the registered vectors under the registry's mutex, then
 * has Write render each one through its WriteSeries override and appends the drop counts. Label
 * values are matched to labels_ by position when stored and sorted by label name only when
 * written.
 */
#include "analytics/ulvos/exporters/prometheus_registry.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/gofmt.h"

namespace norq::analytics::ulvos::exporters {

namespace {

// Label values stand in quotes, so they need their double quotes escaped as well; HELP text runs
// to the end of the line and escapes just backslash and newline. A raw newline in either would end
// the line early and break the format.
void AppendEscaped(std::string* out, const std::string& s, bool quote) {
  for (char c : s) {
    if (c == '\\')
      *out += "\\\\";
    else if (c == '\n')
      *out += "\\n";
    else if (quote && c == '"')
      *out += "\\\"";
    else
      *out += c;
  }
}

std::string LabelText(const std::vector<std::pair<std::string, std::string>>& pairs) {
  if (pairs.empty()) return "";
  std::string out = "{";
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) out += ",";
    out += pairs[i].first + "=\"";
    AppendEscaped(&out, pairs[i].second, true);
    out += "\"";
  }
  return out + "}";
}

// Adds le="bound" to a label text.
std::string WithLe(const std::string& labels, const std::string& bound) {
  if (labels.empty()) return "{le=\"" + bound + "\"}";
  // Drops the closing brace to append: {api="a1"} with bound 10 becomes {api="a1",le="10"}.
  return labels.substr(0, labels.size() - 1) + ",le=\"" + bound + "\"}";
}

}  // namespace

std::string promFloat(double f) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f > 0 ? "+Inf" : "-Inf";
  char buf[64];
  // Without a precision, to_chars gives the shortest digits that read back as the same double.
  // 1234567 gives 1.234567e+06, exponent 6, and is returned as it is; 10.5 gives 1.05e+01,
  // exponent 1, and goes on to the fixed form.
  auto sci = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  std::string s(buf, sci.ptr);
  const int exp = std::stoi(s.substr(s.find('e') + 1));
  // Go's shortest 'g': exponent form below 1e-4 and from 1e21 on the
  // digits' own precision, which for the shortest form is fixed at 6.
  if (exp < -4 || exp >= 6) return s;
  auto fixed = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
  return std::string(buf, fixed.ptr);
}

PromVec::PromVec(std::string name, std::string help, std::vector<std::string> labels,
                 size_t maxSeries)
    : name_(std::move(name)),
      help_(std::move(help)),
      labels_(std::move(labels)),
      maxSeries_(maxSeries) {}

uint64_t PromVec::Dropped() const {
  std::lock_guard lock(mu_);
  return dropped_;
}

// Callers must already hold mu_, which is not recursive, so Child does not lock. An empty error
// with a null *out means the series was refused at the cap, so callers must test both. std::map
// nodes do not move, so the pointer survives later insertions.
base::Error PromVec::Child(const std::vector<std::string>& values, Series** out) {
  *out = nullptr;
  if (values.size() != labels_.size()) {
    // The values are not quoted: they come from records and may be keys.
    return base::Errorf("inconsistent cardinality: expected %d label values but got %d",
                        int64_t(labels_.size()), int64_t(values.size()));
  }
  auto it = series_.find(values);
  if (it == series_.end()) {
    if (series_.size() >= maxSeries_) {
      ++dropped_;
      return {};
    }
    it = series_.emplace(values, Series{}).first;
  }
  *out = &it->second;
  return {};
}

void PromVec::Write(std::string* out) const {
  std::lock_guard lock(mu_);
  if (series_.empty()) return;
  std::map<std::string, const Series*> sorted;
  for (const auto& [values, s] : series_) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (size_t i = 0; i < labels_.size(); ++i) pairs.emplace_back(labels_[i], values[i]);
    std::sort(pairs.begin(), pairs.end());
    sorted[LabelText(pairs)] = &s;
  }
  *out += "# HELP " + name_ + " ";
  AppendEscaped(out, help_, false);
  *out += "\n# TYPE " + name_ + " " + Type() + "\n";
  for (const auto& [labels, s] : sorted) WriteSeries(out, labels, *s);
}

base::Error PromCounterVec::Add(const std::vector<std::string>& values, double v) {
  if (v < 0) return base::New("counter cannot decrease in value");
  std::lock_guard lock(mu_);
  Series* s;
  if (base::Error err = Child(values, &s)) return err;
  if (s != nullptr) s->value += v;
  return {};
}

void PromCounterVec::WriteSeries(std::string* out, const std::string& labels,
                                 const Series& s) const {
  *out += name_ + labels + " " + promFloat(s.value) + "\n";
}

PromHistogramVec::PromHistogramVec(std::string name, std::string help,
                                   std::vector<std::string> labels, std::vector<double> buckets,
                                   size_t maxSeries)
    : PromVec(std::move(name), std::move(help), std::move(labels), maxSeries),
      bounds_(std::move(buckets)) {
  // WriteSeries writes the +Inf bucket itself from the total count, so a trailing +Inf bound kept
  // here would put that line out twice.
  if (!bounds_.empty() && std::isinf(bounds_.back()) && bounds_.back() > 0) bounds_.pop_back();
}

base::Error PromHistogramVec::Observe(const std::vector<std::string>& values, double v) {
  std::lock_guard lock(mu_);
  Series* s;
  if (base::Error err = Child(values, &s)) return err;
  if (s == nullptr) return {};
  if (s->buckets.empty()) s->buckets.assign(bounds_.size(), 0);
  // Only the first bound at or above v is counted: with bounds 10 and 15, a 12 raises the second
  // bucket alone. A value above the last bound raises no bucket and shows only in count and sum.
  for (size_t i = 0; i < bounds_.size(); ++i) {
    if (v <= bounds_[i]) {
      ++s->buckets[i];
      break;
    }
  }
  ++s->count;
  s->sum += v;
  return {};
}

void PromHistogramVec::WriteSeries(std::string* out, const std::string& labels,
                                   const Series& s) const {
  // An le bucket includes all the smaller ones, so the running sum is taken here: stored 0, 3, 1
  // are written as 0, 3, 4.
  uint64_t cumulative = 0;
  for (size_t i = 0; i < bounds_.size(); ++i) {
    cumulative += s.buckets.empty() ? 0 : s.buckets[i];
    *out += name_ + "_bucket" + WithLe(labels, promFloat(bounds_[i])) + " " +
            std::to_string(cumulative) + "\n";
  }
  *out += name_ + "_bucket" + WithLe(labels, "+Inf") + " " + std::to_string(s.count) + "\n";
  *out += name_ + "_sum" + labels + " " + promFloat(s.sum) + "\n";
  *out += name_ + "_count" + labels + " " + std::to_string(s.count) + "\n";
}

PromRegistry& PromRegistry::Default() {
  // Allocated once and never deleted, so it can still be used while static objects are destroyed
  // at exit.
  static auto* registry = new PromRegistry();
  return *registry;
}

base::Error PromRegistry::Register(std::shared_ptr<PromVec> vec) {
  std::lock_guard lock(mu_);
  if (vecs_.count(vec->Name()) > 0) {
    return base::Errorf(
        "duplicate metrics collector registration attempted: %q is already registered",
        vec->Name());
  }
  vecs_[vec->Name()] = std::move(vec);
  return {};
}

bool PromRegistry::Unregister(const PromVec* vec) {
  std::lock_guard lock(mu_);
  auto it = vecs_.find(vec->Name());
  // Compares the pointer as well as the name: a vector refused as a duplicate cannot remove the
  // one that holds its name.
  if (it == vecs_.end() || it->second.get() != vec) return false;
  vecs_.erase(it);
  return true;
}

std::string PromRegistry::Gather() const {
  std::vector<std::shared_ptr<PromVec>> vecs;
  {
    // The lock covers only the copying. The shared pointers keep a vector alive if it is
    // unregistered while its text is being written.
    std::lock_guard lock(mu_);
    for (const auto& [name, vec] : vecs_) vecs.push_back(vec);
  }
  std::string out;
  std::string dropped;
  for (const auto& vec : vecs) {
    vec->Write(&out);
    if (uint64_t n = vec->Dropped()) {
      dropped += "vorl_prometheus_dropped_series_total{metric=\"";
      AppendEscaped(&dropped, vec->Name(), true);
      dropped += "\"} " + std::to_string(n) + "\n";
    }
  }
  if (!dropped.empty()) {
    out +=
        "# HELP vorl_prometheus_dropped_series_total Observations dropped because the metric "
        "reached its series limit\n# TYPE vorl_prometheus_dropped_series_total counter\n" +
        dropped;
  }
  return out;
}

}  // namespace norq::analytics::ulvos::exporters
