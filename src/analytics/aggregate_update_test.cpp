// The MongoDB update documents of an aggregate and the removal of
// dimensions.
#include "analytics/aggregate_update.h"

#include <gtest/gtest.h>

#include "analytics/analytics_record_aggregate.h"
#include "analytics/testing_records_test.h"

namespace norq::analytics {
namespace {

using persistent::model::DBM;

// A missing operator yields a shared empty document, so a test can check that a path is absent
// without first checking that the operator exists.
const DBM& OpDoc(const DBM& update, const char* op) {
  static const DBM kEmpty;
  auto it = update.find(op);
  if (it == update.end()) return kEmpty;
  const DBM* d = it->second.As<DBM>();
  return d ? *d : kEmpty;
}

// A missing key or a value of another type is reported as a failure and then replaced by a default
// value. An expectation of 0 therefore cannot pass by accident, and the type must match exactly,
// for instance int64_t for counts.
template <class T>
T Value(const DBM& update, const char* op, const std::string& key) {
  const DBM& d = OpDoc(update, op);
  auto it = d.find(key);
  if (it == d.end()) {
    ADD_FAILURE() << op << " has no " << key;
    return T();
  }
  const T* v = it->second.As<T>();
  if (v == nullptr) {
    ADD_FAILURE() << op << " " << key << " holds another type";
    return T();
  }
  return *v;
}

// The records differ only in their response code, so all of them fall under the same organisation,
// API, key and path. The time has seconds, nanoseconds and a one hour offset, which lets the tests
// see truncation and zone handling.
AnalyticsRecord CodeRecord(int64_t code) {
  AnalyticsRecord r;
  r.OrgID = "org";
  r.APIID = "api";
  r.APIKey = "key1";
  r.Path = "/p";
  r.ResponseCode = code;
  r.RequestTime = 4;
  r.Latency = {10, 6, 4};
  r.TimeStamp =
      base::Time::FromCivil(2026, 12, 15, 10, 37, 12, 5, 3600, base::Time::Zone::kFixed, "");
  return r;
}

// Returns the first aggregate of the result, so the records must yield at least one. Records from
// several organisations would leave the choice to the order of the map.
AnalyticsRecordAggregate Aggregate(const std::vector<AnalyticsRecord>& records) {
  auto out = AggregateData(records, true, {}, "", 1);
  return out.begin()->second;
}

// With empty maps the total is the only dimension, so apart from the time fields all paths must
// start with total.
TEST(AggregateUpdateTest, EmptyAggregate) {
  AnalyticsRecordAggregate a = AnalyticsRecordAggregate().New();
  a.TimeStamp = base::Time::FromCivil(2026, 1, 2, 3, 4, 5, 6, 0, base::Time::Zone::kUTC, "UTC");
  auto dims = a.Dimensions();
  ASSERT_EQ(dims.size(), 1u);
  EXPECT_EQ(dims[0].Name, "");
  EXPECT_EQ(dims[0].Value, "total");
  EXPECT_EQ(dims[0].Counter, &a.Total);

  DBM u = a.AsChange();
  // Zero hits equal zero errors, so the builder never creates a $min document.
  EXPECT_FALSE(u.contains("$min"));
  for (const char* op : {"$inc", "$max"}) {
    for (const auto& [k, v] : OpDoc(u, op)) EXPECT_EQ(k.rfind("total.", 0), 0u) << k;
  }
  for (const auto& [k, v] : OpDoc(u, "$set")) {
    bool time_field =
        k == "timestamp" || k == "expireAt" || k == "lasttime" || k.rfind("timeid.", 0) == 0;
    EXPECT_TRUE(time_field || k.rfind("total.", 0) == 0) << k;
  }
  EXPECT_EQ(Value<base::Time>(u, "$set", "timestamp").String(), "2026-01-02 03:04:00 +0000 UTC");
  EXPECT_EQ(Value<int64_t>(u, "$set", "timeid.month"), 1);
  EXPECT_EQ(Value<int64_t>(u, "$set", "timeid.hour"), 3);
}

// The record with code -1 carries only network figures: three records go in, but the key counts 2
// hits. The total request time is likewise 4 + 4 = 8.
TEST(AggregateUpdateTest, AsChangePathsAndOperators) {
  AnalyticsRecord net = CodeRecord(-1);
  net.Network = {2, 1, 100, 200};
  AnalyticsRecordAggregate a = Aggregate({CodeRecord(200), CodeRecord(500), net});
  DBM u = a.AsChange();
  EXPECT_EQ(Value<int64_t>(u, "$inc", "apikeys.key1.hits"), 2);
  EXPECT_EQ(Value<int64_t>(u, "$inc", "apikeys.key1.errormap.500"), 1);
  EXPECT_EQ(Value<int64_t>(u, "$inc", "keyendpoints.key1.YXBpOi9w.hits"), 2);
  EXPECT_EQ(Value<int64_t>(u, "$inc", "total.errortotal"), 1);
  EXPECT_DOUBLE_EQ(Value<double>(u, "$inc", "total.totalrequesttime"), 8);
  EXPECT_EQ(Value<std::string>(u, "$set", "apiid.api.identifier"), "api");
  EXPECT_EQ(Value<int64_t>(u, "$max", "total.maxlatency"), 10);
  // Connection and byte counts are added, not replaced.
  EXPECT_EQ(Value<int64_t>(u, "$inc", "total.openconnections"), 2);
  EXPECT_EQ(Value<int64_t>(u, "$inc", "total.bytesout"), 200);
  EXPECT_EQ(Value<int64_t>(u, "$inc", "apiid.api.bytesin"), 100);
  EXPECT_FALSE(OpDoc(u, "$set").contains("total.bytesin"));
  // The errors dimension never has minima; a counter with a success does.
  EXPECT_FALSE(OpDoc(u, "$min").contains("errors.500.minlatency"));
  EXPECT_EQ(Value<int64_t>(u, "$min", "apikeys.key1.minlatency"), 10);
  EXPECT_EQ(Value<base::Time>(u, "$set", "timestamp").Offset(), 3600);
}

TEST(AggregateUpdateTest, DimensionValuesCannotReachOtherFields) {
  AnalyticsRecord r = CodeRecord(200);
  r.APIKey = "$evil.total";
  r.APIID = "a.b";
  r.Tags = {"$set"};
  AnalyticsRecordAggregate a = Aggregate({r});
  DBM u = a.AsChange();
  EXPECT_EQ(Value<int64_t>(u, "$inc", "apikeys.\\u24evil\\u2etotal.hits"), 1);
  EXPECT_EQ(Value<int64_t>(u, "$inc", "apiid.a\\u2eb.hits"), 1);
  EXPECT_EQ(Value<int64_t>(u, "$inc", "tags.\\u24set.hits"), 1);
  EXPECT_TRUE(OpDoc(u, "$inc").contains("keyendpoints.\\u24evil\\u2etotal.YS5iOi9w.hits"));
  // Still 1, so the key that ends in total did not add to the real total.
  EXPECT_EQ(Value<int64_t>(u, "$inc", "total.hits"), 1);
  // The SQL view keeps the values as they are.
  bool raw = false;
  for (const Dimension& d : a.Dimensions()) raw |= d.Name == "apikeys" && d.Value == "$evil.total";
  EXPECT_TRUE(raw);

  // The second update escapes its keys in its own loops and not through the collected dimensions,
  // so it needs separate checks.
  DBM t = a.AsTimeUpdate();
  EXPECT_TRUE(OpDoc(t, "$set").contains("lists.keyendpoints.\\u24evil\\u2etotal"));
  EXPECT_TRUE(OpDoc(t, "$set").contains("apikeys.\\u24evil\\u2etotal.errorlist"));
}

// The map is filled with 500 before 404 to show that the list is ordered by code, with each count
// staying beside its code.
TEST(AggregateUpdateTest, ErrorListSortedByCode) {
  Counter c;
  c.ErrorMap = {{"500", 2}, {"404", 1}};
  DBM u;
  SetErrorList("apiid", "x", c, u);
  ASSERT_EQ(c.ErrorList.size(), 2u);
  EXPECT_EQ(c.ErrorList[0].Code, "404");
  EXPECT_EQ(c.ErrorList[1].Code, "500");
  EXPECT_EQ(c.ErrorList[1].Count, 2);
  auto list = Value<reflect::Slice<ErrorData>>(u, "$set", "apiid.x.errorlist");
  EXPECT_EQ(list.size(), 2u);

  // Without errors the list is empty but not nil, and it is still set.
  Counter none;
  SetErrorList("", "total", none, u);
  EXPECT_FALSE(none.ErrorList.IsNil());
  EXPECT_TRUE(none.ErrorList.empty());
}

// Expected averages over 4 hits are 10 / 4 = 2.5, 6 / 4 = 1.5 and 2 / 4 = 0.5.
TEST(AggregateUpdateTest, AsTimeUpdateAverages) {
  AnalyticsRecordAggregate a = AnalyticsRecordAggregate().New();
  auto four = reflect::Ptr<Counter>::Make();
  four->Hits = 4;
  four->TotalLatency = 10;
  four->TotalUpstreamLatency = 6;
  four->TotalRequestTime = 2;
  four->RequestTime = 99;  // the stored average is not what is rendered
  a.APIID["four"] = four;
  auto none = reflect::Ptr<Counter>::Make();
  // A stored latency without hits: the update must render 0 and not this 7.
  none->Latency = 7;
  a.Geo["GB"] = none;
  // A separate counter with the same totals, so the nested result has to be computed on its own
  // and cannot be left over from the apiid pass.
  a.KeyEndpoint["k"]["h"] = reflect::Ptr<Counter>::Make(*four);

  DBM u = a.AsTimeUpdate();
  EXPECT_DOUBLE_EQ(Value<double>(u, "$set", "apiid.four.latency"), 2.5);
  EXPECT_DOUBLE_EQ(Value<double>(u, "$set", "apiid.four.upstreamlatency"), 1.5);
  EXPECT_DOUBLE_EQ(Value<double>(u, "$set", "apiid.four.requesttime"), 0.5);
  EXPECT_DOUBLE_EQ(four->RequestTime, 99);
  EXPECT_DOUBLE_EQ(Value<double>(u, "$set", "geo.GB.latency"), 0);
  EXPECT_DOUBLE_EQ(Value<double>(u, "$set", "geo.GB.requesttime"), 0);
  EXPECT_DOUBLE_EQ(Value<double>(u, "$set", "total.latency"), 0);
  EXPECT_DOUBLE_EQ(Value<double>(u, "$set", "keyendpoints.k.h.latency"), 2.5);

  auto apis = Value<reflect::Slice<Counter>>(u, "$set", "lists.apiid");
  ASSERT_EQ(apis.size(), 1u);
  // The list holds copies, and 2.5 here shows that they were taken after the averages had been
  // filled in.
  EXPECT_DOUBLE_EQ(apis[0].Latency, 2.5);
  EXPECT_EQ(Value<reflect::Slice<Counter>>(u, "$set", "lists.keyendpoints.k").size(), 1u);
  // Dimensions without counters still get a list, which is empty and not nil.
  for (const char* list : {"lists.versions", "lists.tags", "lists.apiendpoints"}) {
    auto v = Value<reflect::Slice<Counter>>(u, "$set", list);
    EXPECT_FALSE(v.IsNil()) << list;
    EXPECT_TRUE(v.empty()) << list;
  }
  EXPECT_FALSE(Value<reflect::Slice<ErrorData>>(u, "$set", "total.errorlist").IsNil());
}

// The names mix both accepted spellings with two that match nothing. TAGS fails because case
// matters, so exactly two warnings are expected, in the order of the names.
TEST(AggregateUpdateTest, DiscardAggregations) {
  testing::LogCapture capture(::norq::logger::Level::kWarn);
  AnalyticsRecord r = CodeRecord(200);
  r.Tags = {"t"};
  AnalyticsRecordAggregate a = Aggregate({r});
  ASSERT_FALSE(a.Tags.empty());
  a.DiscardAggregations({"tags", "Foo", "TAGS", "KeyEndpoint", "apiid"});
  EXPECT_TRUE(a.Tags.empty());
  EXPECT_FALSE(a.Tags.IsNil());
  EXPECT_TRUE(a.KeyEndpoint.empty());
  EXPECT_TRUE(a.APIID.empty());
  EXPECT_FALSE(a.APIKeys.empty());
  // Discarding dimensions leaves the total as it was.
  EXPECT_EQ(a.Total.Hits, 1);
  auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("Invalid field in the ignore list. Skipping."), std::string::npos);
  EXPECT_NE(lines[0].find("field=Foo"), std::string::npos);
  EXPECT_NE(lines[0].find("prefix=mongo-ulvo-aggregate"), std::string::npos);
  EXPECT_NE(lines[1].find("field=TAGS"), std::string::npos);
}

}  // namespace
}  // namespace norq::analytics
