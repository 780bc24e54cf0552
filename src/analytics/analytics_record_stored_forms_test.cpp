// The record's document keys (BSON) and the SQL columns that its `velmar`
// and `json` tags give under the SQL writers' column rules (JSON tags as
// column names, struct parts flattened with their column name and "_" as
// prefix, "-:all" never a column).
#include <bson/bson.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analytics/analytics_record.h"
#include "analytics/graph_record.h"
#include "analytics/testing_records_test.h"
#include "encoding/bson/marshal.h"
#include "encoding/bson/unmarshal.h"

namespace norq::analytics {
namespace {

// Lists the top-level keys in document order, without descending into sub-documents. The bson_t
// only borrows doc's bytes, but each key is copied into a string, so the result may outlive doc.
// The check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
std::vector<std::string> TopKeys(const std::string& doc) {
  std::vector<std::string> keys;
  bson_t b;
  EXPECT_TRUE(bson_init_static(&b, reinterpret_cast<const uint8_t*>(doc.data()), doc.size()));
  bson_iter_t it;
  bson_iter_init(&it, &b);
  while (bson_iter_next(&it)) keys.emplace_back(bson_iter_key(&it));
  return keys;
}

// These 31 keys follow the order of the record's field description. Apart from expireAt, whose
// `bson` tag keeps the capital, they are the field names in lower case, which is why RawPath is
// rawpath here but raw_path in JSON.
const std::vector<std::string> kRecordKeys = {
    "method",      "host",       "path",        "rawpath",   "contentlength", "useragent",
    "day",         "month",      "year",        "hour",      "responsecode",  "apikey",
    "timestamp",   "apiversion", "apiname",     "apiid",     "orgid",         "oauthid",
    "requesttime", "rawrequest", "rawresponse", "ipaddress", "geo",           "network",
    "latency",     "tags",       "alias",       "trackpath", "expireAt",      "originalpath",
    "listenpath"};

TEST(AnalyticsRecordBSONTest, DocumentKeys) {
  std::string doc;
  ASSERT_FALSE(encoding::bson::Marshal(testing::FullRecord(), &doc));
  // Compares order as well as names, so moving a field in the record's description fails this
  // test.
  EXPECT_EQ(TopKeys(doc), kRecordKeys);

  AnalyticsRecord back;
  ASSERT_FALSE(encoding::bson::Unmarshal(doc, &back));
  AnalyticsRecord want = testing::FullRecord();
  EXPECT_EQ(back.Network.ClosedConnection, 2);
  EXPECT_EQ(back.Geo.City.Names, want.Geo.City.Names);
  EXPECT_EQ(back.Geo.Location.TimeZone, "Europe/London");
  // Documents hold UTC milliseconds.
  EXPECT_EQ(back.TimeStamp.UnixMilli(), want.TimeStamp.UnixMilli());
  // ApiSchema has a value in the full record, but its `bson` tag is "-", so it is not written and
  // comes back empty. GraphQLStats is left out by the same tag.
  EXPECT_TRUE(back.ApiSchema.empty());
  EXPECT_FALSE(back.GraphQLStats.IsGraphQL);

  bson_t b;
  ASSERT_TRUE(bson_init_static(&b, reinterpret_cast<const uint8_t*>(doc.data()), doc.size()));
  bson_iter_t it, child;
  // Looks inside the sub-documents, since TopKeys sees only their outer keys. Nested names are
  // lower-cased too: closedconnection, not the closed_connections of the SQL column.
  ASSERT_TRUE(bson_iter_init_find(&it, &b, "network"));
  ASSERT_TRUE(bson_iter_recurse(&it, &child));
  ASSERT_TRUE(bson_iter_find(&child, "closedconnection"));
  ASSERT_TRUE(bson_iter_init_find(&it, &b, "geo"));
  ASSERT_TRUE(bson_iter_recurse(&it, &child));
  // The dotted path is relative to child, which already stands inside geo. The iterator it is free
  // to be reused for the result.
  ASSERT_TRUE(bson_iter_find_descendant(&child, "location.timezone", &it));
}

TEST(AnalyticsRecordBSONTest, ViewsInlineTheRecord) {
  AnalyticsRecord r = testing::FullRecord();
  std::string doc;
  ASSERT_FALSE(encoding::bson::Marshal(r.ToGraphRecord(), &doc));
  // A view adds its own keys around the record's, which appear at the top level and not under a
  // key of their own. The graph view has types before them and five keys after; the MCP view has
  // its three keys before them.
  std::vector<std::string> want = {"types"};
  want.insert(want.end(), kRecordKeys.begin(), kRecordKeys.end());
  for (const char* k : {"operationtype", "variables", "rootfields", "errors", "haserrors"}) {
    want.emplace_back(k);
  }
  EXPECT_EQ(TopKeys(doc), want);

  ASSERT_FALSE(encoding::bson::Marshal(r.ToMCPRecord(), &doc));
  want = {"jsonrpcmethod", "primitivetype", "primitivename"};
  want.insert(want.end(), kRecordKeys.begin(), kRecordKeys.end());
  EXPECT_EQ(TopKeys(doc), want);
}

// The column rules of the SQL writers' ORM options, applied to the tags.
void Columns(const reflect::TypeInfo& t, const std::string& prefix, std::vector<std::string>* out) {
  // Walks the fields in declared order and appends one name per plain field, calling itself for
  // struct parts with a longer prefix. For the country code, Geo gives the prefix "geo_", Country
  // extends it to "geo_country_", and the field itself ends as "geo_country_iso_code".
  for (const reflect::Field& f : t.Fields()) {
    std::string velmar = f.tag.Get("velmar");
    // This check comes before the recursion, so a struct part marked "-:all", such as
    // GraphQLStats, loses all its inner fields as well.
    if (velmar == "-:all" || !f.Exported()) continue;
    std::string column, embedded_prefix;
    bool embedded = f.embedded;
    size_t start = 0;
    // Splits the tag at semicolons. The bound is inclusive, so an empty tag takes one harmless
    // turn with an empty setting; start then becomes size plus one and ends the loop.
    while (start <= velmar.size()) {
      size_t end = velmar.find(';', start);
      if (end == std::string::npos) end = velmar.size();
      std::string setting = velmar.substr(start, end - start);
      // The prefix "column:" has 7 characters, so "column:rawpath" leaves "rawpath";
      // "embeddedPrefix:" below has 15.
      if (setting.rfind("column:", 0) == 0) column = setting.substr(7);
      if (setting.rfind("embeddedPrefix:", 0) == 0) embedded_prefix = setting.substr(15);
      if (setting == "embedded") embedded = true;
      start = end + 1;
    }
    // An explicit column setting wins; the JSON name comes next. That is why APIID, with
    // "column:apiid", is stored as apiid, while APIName, with only a JSON tag, becomes api_name.
    // Options after a comma in the JSON tag are cut off.
    if (column.empty()) {
      std::string json = f.tag.Get("json");
      column = json.substr(0, json.find(','));
    }
    // Reached only without a JSON name: a `velmar` tag free of colons then counts as the column
    // name itself, and the field's own name is the last resort.
    if (column.empty()) column = velmar.find(':') == std::string::npos ? velmar : "";
    if (column.empty()) column = f.name;
    const reflect::TypeInfo& ft = f.Type();
    // A struct part yields no column of its own, only a prefix: its embeddedPrefix setting as it
    // stands, or else its column name plus "_". Times must not count as structs here, since
    // timestamp and expireAt are expected as single columns.
    if (ft.kind() == reflect::Kind::kStruct || embedded) {
      Columns(ft, prefix + (embedded_prefix.empty() ? column + "_" : embedded_prefix), out);
    } else {
      out->push_back(prefix + column);
    }
  }
}

// These 41 columns correspond to the 42 CSV fields less ApiSchema, which is tagged "-:all". Their
// spelling is mixed because some names come from column settings and others from JSON tags.
const std::vector<std::string> kRawColumns = {"method",
                                              "host",
                                              "path",
                                              "rawpath",
                                              "contentlength",
                                              "useragent",
                                              "day",
                                              "month",
                                              "year",
                                              "hour",
                                              "responsecode",
                                              "apikey",
                                              "timestamp",
                                              "apiversion",
                                              "api_name",
                                              "apiid",
                                              "orgid",
                                              "oauthid",
                                              "requesttime",
                                              "rawrequest",
                                              "rawresponse",
                                              "ipaddress",
                                              "geo_country_iso_code",
                                              "geo_city_geoname_id",
                                              "geo_city_names",
                                              "geo_location_latitude",
                                              "geo_location_longitude",
                                              "geo_location_time_zone",
                                              "network_open_connections",
                                              "network_closed_connections",
                                              "network_bytes_in",
                                              "network_bytes_out",
                                              "latency_total",
                                              "latency_upstream",
                                              "latency_gateway",
                                              "tags",
                                              "alias",
                                              "trackpath",
                                              "expireAt",
                                              "originalpath",
                                              "listenpath"};

TEST(AnalyticsRecordSQLTest, ColumnsFromTags) {
  std::vector<std::string> cols;
  Columns(reflect::TypeOf<AnalyticsRecord>(), "", &cols);
  EXPECT_EQ(cols, kRawColumns);

  std::vector<std::string> want = {"types"};
  // In SQL the views prefix the record's columns, giving for example
  // analytics_geo_country_iso_code, whereas their documents hold the record's keys unprefixed.
  for (const auto& c : kRawColumns) want.push_back("analytics_" + c);
  for (const char* c : {"operation_type", "variables", "root_fields", "errors", "has_errors"}) {
    want.emplace_back(c);
  }
  // Columns only appends, so the names of the previous type must be cleared first.
  cols.clear();
  Columns(reflect::TypeOf<GraphRecord>(), "", &cols);
  EXPECT_EQ(cols, want);

  want = {"jsonrpc_method", "primitive_type", "primitive_name"};
  for (const auto& c : kRawColumns) want.push_back("analytics_" + c);
  cols.clear();
  Columns(reflect::TypeOf<MCPRecord>(), "", &cols);
  EXPECT_EQ(cols, want);
}

}  // namespace
}  // namespace norq::analytics
