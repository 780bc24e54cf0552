// Compares the codec with the hand-written MessagePack encoder of
// tools/msgpackgold (outputs committed under testdata/): the same values
// give the same bytes, and the bytes decode back to the same values.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <sstream>

#include "encoding/msgpack/decode.h"
#include "encoding/msgpack/encode.h"
#include "reflect/reflect.h"

namespace main_types {

using norq::base::Time;
using norq::reflect::Dynamic;
using norq::reflect::GoInt;
using norq::reflect::GoUint;
using norq::reflect::Map;
using norq::reflect::Ptr;
using norq::reflect::Slice;

struct Inner {
  int64_t A = 0;
  std::string B;
};
NORQ_RECORD(Inner, "main", (A, ""), (B, ""));

// Puts a plain, a nested, a pointed-to, a nil and a dynamically typed member side by side. The
// unexported hidden gets no key, which leaves nine entries.
struct Outer {
  std::string Name;
  std::string hidden;
  int64_t Count = 0;
  // The type is qualified because the member has the same name and would otherwise change what
  // that name means inside the struct.
  main_types::Inner Inner;
  Ptr<main_types::Inner> PInner;
  Ptr<main_types::Inner> PNil;
  Slice<std::string> Tags;
  Dynamic Any;
  Time When;
  Map<std::string, double> Scores;
};
NORQ_RECORD(Outer, "main", (Name, ""), (hidden, ""), (Count, ""), (Inner, ""), (PInner, ""),
            (PNil, ""), (Tags, ""), (Any, ""), (When, ""), (Scores, ""));

// The analytics record's shape, with its JSON tags, which the MessagePack
// form must not follow.
struct Country {
  std::string ISOCode;
};
// The map key is ISOCode; the tag's iso_code must not show up in the output.
NORQ_RECORD(Country, "main", (ISOCode, R"(json:"iso_code")"));

struct City {
  GoUint GeoNameID = 0;
  Map<std::string, std::string> Names;
};
NORQ_RECORD(City, "main", (GeoNameID, R"(json:"geoname_id")"), (Names, R"(json:"names")"));

struct Location {
  double Latitude = 0;
  double Longitude = 0;
  std::string TimeZone;
};
NORQ_RECORD(Location, "main", (Latitude, R"(json:"latitude")"), (Longitude, R"(json:"longitude")"),
            (TimeZone, R"(json:"time_zone")"));

// The three members are named and not embedded, so each becomes a nested map under its own key and
// nothing is promoted.
struct GeoData {
  main_types::Country Country;
  main_types::City City;
  main_types::Location Location;
};
NORQ_RECORD(GeoData, "main", (Country, R"(json:"country")"), (City, R"(json:"city")"),
            (Location, R"(json:"location")"));

struct NetworkStats {
  int64_t OpenConnections = 0;
  // Singular here but plural in the tag: the key written is ClosedConnection, so renaming the
  // member would change the bytes.
  int64_t ClosedConnection = 0;
  int64_t BytesIn = 0;
  int64_t BytesOut = 0;
};
NORQ_RECORD(NetworkStats, "main", (OpenConnections, R"(json:"open_connections")"),
            (ClosedConnection, R"(json:"closed_connections")"), (BytesIn, R"(json:"bytes_in")"),
            (BytesOut, R"(json:"bytes_out")"));

struct Latency {
  int64_t Total = 0;
  int64_t Upstream = 0;
  int64_t Gateway = 0;
};
NORQ_RECORD(Latency, "main", (Total, R"(json:"total")"), (Upstream, R"(json:"upstream")"),
            (Gateway, R"(json:"gateway")"));

// A distinct type over an integer, encoded as its bare number. As a scoped enum it needs explicit
// casts in both directions, as the tests below do.
enum class GraphQLOperations : GoInt {};
NORQ_NAMED(GraphQLOperations, "main", "GraphQLOperations");

struct GraphError {
  std::string Message;
  // The elements carry their own types, so one path can mix strings and numbers.
  Slice<Dynamic> Path;
};
NORQ_RECORD(GraphError, "main", (Message, R"(json:"message")"), (Path, R"(json:"path")"));

struct GraphQLStats {
  std::string Variables;
  Slice<std::string> RootFields;
  Map<std::string, Slice<std::string>> Types;
  Slice<GraphError> Errors;
  GraphQLOperations OperationType{};
  bool HasErrors = false;
  bool IsGraphQL = false;
};
NORQ_RECORD(GraphQLStats, "main", (Variables, ""), (RootFields, ""), (Types, ""), (Errors, ""),
            (OperationType, ""), (HasErrors, ""), (IsGraphQL, ""));

struct MCPStats {
  bool IsMCP = false;
  std::string JSONRPCMethod;
  std::string PrimitiveType;
  std::string PrimitiveName;
};
NORQ_RECORD(MCPStats, "main", (IsMCP, R"(json:"is_mcp")"),
            (JSONRPCMethod, R"(json:"jsonrpc_method")"),
            (PrimitiveType, R"(json:"primitive_type")"),
            (PrimitiveName, R"(json:"primitive_name")"));

// Of the 36 members the unexported id is left out, so the map has 35 entries. That is more than
// the 15 a one-byte header can hold, and it starts with de 00 23. Field order is part of the
// expected bytes, so moving a member breaks the comparison with the golden file.
struct AnalyticsRecord {
  std::string id;
  std::string Method;
  std::string Host;
  std::string Path;
  std::string RawPath;
  int64_t ContentLength = 0;
  std::string UserAgent;
  int64_t Day = 0;
  int64_t Month = 0;
  int64_t Year = 0;
  int64_t Hour = 0;
  int64_t ResponseCode = 0;
  std::string APIKey;
  Time TimeStamp;
  std::string APIVersion;
  std::string APIName;
  std::string APIID;
  std::string OrgID;
  std::string OauthID;
  int64_t RequestTime = 0;
  std::string RawRequest;
  std::string RawResponse;
  std::string IPAddress;
  GeoData Geo;
  NetworkStats Network;
  main_types::Latency Latency;
  Slice<std::string> Tags;
  std::string Alias;
  bool TrackPath = false;
  Time ExpireAt;
  std::string ApiSchema;
  std::string OriginalPath;
  std::string ListenPath;
  main_types::GraphQLStats GraphQLStats;
  main_types::MCPStats MCPStats;
  std::string CollectionName;
};
// The last field's tag excludes it from JSON, yet it is written here like the others.
NORQ_RECORD(AnalyticsRecord, "main", (id, R"(bson:"_id" velmar:"-:all")"),
            (Method, R"(json:"method")"), (Host, R"(json:"host")"), (Path, R"(json:"path")"),
            (RawPath, R"(json:"raw_path")"), (ContentLength, R"(json:"content_length")"),
            (UserAgent, R"(json:"user_agent")"), (Day, R"(json:"day")"), (Month, R"(json:"month")"),
            (Year, R"(json:"year")"), (Hour, R"(json:"hour")"),
            (ResponseCode, R"(json:"response_code")"), (APIKey, R"(json:"api_key")"),
            (TimeStamp, R"(json:"timestamp")"), (APIVersion, R"(json:"api_version")"),
            (APIName, R"(json:"api_name")"), (APIID, R"(json:"api_id")"),
            (OrgID, R"(json:"org_id")"), (OauthID, R"(json:"oauth_id")"),
            (RequestTime, R"(json:"request_time")"), (RawRequest, R"(json:"raw_request")"),
            (RawResponse, R"(json:"raw_response")"), (IPAddress, R"(json:"ip_address")"),
            (Geo, R"(json:"geo")"), (Network, R"(json:"network")"), (Latency, R"(json:"latency")"),
            (Tags, R"(json:"tags")"), (Alias, R"(json:"alias")"),
            (TrackPath, R"(json:"track_path")"), (ExpireAt, R"(json:"expireAt")"),
            (ApiSchema, R"(json:"api_schema")"), (OriginalPath, R"(json:"original_path")"),
            (ListenPath, R"(json:"listen_path")"), (GraphQLStats, R"(json:"graphql_stats")"),
            (MCPStats, R"(json:"mcp_stats")"), (CollectionName, R"(json:"-")"));

}  // namespace main_types

namespace norq::encoding::msgpack {
namespace {

using base::Time;
using main_types::AnalyticsRecord;
using main_types::Inner;
using main_types::Outer;
using reflect::Bytes;
using reflect::Dynamic;
using reflect::GoInt;
using reflect::GoUint;
using reflect::Map;
using reflect::Ptr;
using reflect::Slice;

// Binary mode keeps the bytes as they are on every platform. A file that cannot be opened gives an
// empty string, which no encoded value equals, so a missing golden shows up as a failed
// comparison.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::filesystem::path Testdata() { return std::filesystem::path(NORQ_TESTDATA_DIR); }

// Repeats the alphabet, so Pattern(28) ends in "zab". The golden files depend on this exact
// content as well as on the length.
std::string Pattern(size_t n) {
  std::string s(n, 'a');
  for (size_t i = 0; i < n; ++i) s[i] = char('a' + i % 26);
  return s;
}

// Must hold the same values as the ones behind analytics_record.bin; changing a field here without
// regenerating that file fails the tests. Fields not set, such as OauthID and RawResponse, are
// still written, as empty strings.
AnalyticsRecord FullRecord() {
  AnalyticsRecord r;
  r.id = "65a1b2c3d4e5f60718293a4b";
  r.Method = "POST";
  r.Host = "api.example.com";
  r.Path = "/orders/42";
  r.RawPath = "/orders/42?x=%2F";
  // 70000 is 0x11170 and no longer fits 16 bits, so it is written as ce 00 01 11 70.
  r.ContentLength = 70000;
  r.UserAgent = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko)";
  r.Day = 15;
  r.Month = 12;
  r.Year = 2026;
  r.Hour = 13;
  // A negative value small enough for the one-byte form ff.
  r.ResponseCode = -1;
  r.APIKey = "org1:key-0123456789abcdef";
  // Local changes the zone and not the instant. Only seconds and nanoseconds are encoded, so the
  // bytes do not depend on the zone of the machine running the test.
  r.TimeStamp = Time::Unix(1781528400, 123456789).Local();
  r.APIVersion = "v2";
  r.APIName = "Orders";
  r.APIID = "api-9f8e7d";
  r.OrgID = "org-1";
  r.RequestTime = 250;
  r.RawRequest = "UE9TVCAvb3JkZXJzLzQyIEhUVFAvMS4xDQpIb3N0OiBhcGkuZXhhbXBsZS5jb20NCg0K";
  r.IPAddress = "203.0.113.7";
  r.Geo.Country.ISOCode = "DE";
  r.Geo.City.GeoNameID = 2950159;
  // Listed out of order; the output has de, en, ru. The Cyrillic name takes two bytes per letter
  // in its length.
  r.Geo.City.Names = {{"en", "Berlin"}, {"de", "Berlin"}, {"ru", "Берлин"}};
  r.Geo.Location = {52.5244, 13.4105, "Europe/Berlin"};
  // Covers several widths in one record: 3 and 1 take a byte each, 65535 is cd ff ff, and
  // 4294967296 is one past 32 bits and needs the eight-byte form cf.
  r.Network = {3, 1, 4294967296, 65535};
  r.Latency = {300, 255, 45};
  r.Tags = {"key-org1", "gold"};
  r.Alias = "portal-user";
  r.TrackPath = true;
  // These seconds exceed 4294967295, so they too need the eight-byte form, while the zero
  // nanoseconds take a single 00.
  r.ExpireAt = Time::Unix(4935128400, 0);
  r.ApiSchema = "type Query { order(id: ID!): Order }";
  r.OriginalPath = "/v2/orders/42";
  r.ListenPath = "/v2/";
  auto& g = r.GraphQLStats;
  g.Variables = R"({"id":"42"})";
  g.RootFields = {"order"};
  // Customer is explicitly empty and not nil, so it is written as the empty array 90 and must not
  // turn into c0.
  g.Types = {{"Order", {"id", "total"}}, {"Customer", Slice<std::string>::Empty()}};
  // The 0.0 in the first path is a double, so it is written as cb and eight zero bytes, not as the
  // integer 00.
  g.Errors = {
      {"field not found",
       {Dynamic::Of(std::string("order")), Dynamic::Of(0.0), Dynamic::Of(std::string("total"))}},
      {"no path", {}}};
  // Sets nil outright instead of relying on what the empty braces give; the expected byte is c0.
  g.Errors[1].Path.SetNil();
  g.OperationType = main_types::GraphQLOperations(1);
  g.HasErrors = true;
  g.IsGraphQL = true;
  r.MCPStats = {true, "tools/call", "tool", "get_weather"};
  r.CollectionName = "vorl_analytics_org1";
  return r;
}

// One value of the table: how to encode it, and how to decode bytes into
// its type and encode the result again.
struct Case {
  std::function<base::Error(std::string*)> encode;
  std::function<base::Error(std::string_view, std::string*)> round_trip;
};

// The value is captured by copy, since the locals in Cases are gone by the time the functions run.
// The second lambda captures nothing and takes just the type from T: it decodes into a fresh
// object, so nothing from the encoded value can leak into the result.
template <class T>
Case Of(T v) {
  return Case{[v](std::string* out) { return Marshal(v, out); },
              [](std::string_view data, std::string* out) {
                T back{};
                if (base::Error err = Unmarshal(data, &back)) return err;
                return Marshal(back, out);
              }};
}

// Each key must equal the stem of a file under testdata/values, so adding, renaming or dropping a
// case calls for the same change there.
std::map<std::string, Case> Cases() {
  std::map<std::string, Case> c;
  // Values on both sides of each size step. Upwards, 127 is 7f, 128 is cc 80 and 256 is cd 01 00,
  // in the unsigned forms although the type is signed. Downwards, -32 is e0, -33 is d0 df and -129
  // is d1 ff 7f.
  const std::pair<const char*, int64_t> ints[] = {
      {"0", 0},
      {"1", 1},
      {"127", 127},
      {"128", 128},
      {"255", 255},
      {"256", 256},
      {"65535", 65535},
      {"65536", 65536},
      {"4294967295", 4294967295},
      {"4294967296", 4294967296},
      {"max", std::numeric_limits<int64_t>::max()},
      {"neg1", -1},
      {"neg32", -32},
      {"neg33", -33},
      {"neg128", -128},
      {"neg129", -129},
      {"neg32768", -32768},
      {"neg32769", -32769},
      {"neg2147483648", INT32_MIN},
      {"neg2147483649", int64_t(INT32_MIN) - 1},
      {"min", std::numeric_limits<int64_t>::min()},
  };
  for (const auto& [name, v] : ints) c["int_" + std::string(name)] = Of(v);
  // The same upper steps from an unsigned type, plus the 64-bit maximum, which no int64_t can
  // hold.
  const std::pair<const char*, uint64_t> uints[] = {
      {"0", 0},
      {"127", 127},
      {"128", 128},
      {"255", 255},
      {"256", 256},
      {"65535", 65535},
      {"65536", 65536},
      {"4294967295", 4294967295},
      {"4294967296", 4294967296},
      {"max", std::numeric_limits<uint64_t>::max()},
  };
  for (const auto& [name, v] : uints) c["uint_" + std::string(name)] = Of(v);
  // The form follows the value and not the declared width: int8_t 127 is the single byte 7f, while
  // int16_t -32768 needs d1 80 00.
  c["int8_neg128"] = Of(int8_t(-128));
  c["int8_127"] = Of(int8_t(127));
  c["uint8_255"] = Of(uint8_t(255));
  c["int16_neg32768"] = Of(int16_t(-32768));
  c["uint16_65535"] = Of(uint16_t(65535));
  c["int32_neg2147483648"] = Of(int32_t(INT32_MIN));
  c["uint32_max"] = Of(uint32_t(UINT32_MAX));
  c["goint_neg33"] = Of(GoInt(-33));
  c["gouint_300"] = Of(GoUint(300));
  c["duration_1s"] = Of(base::Duration(1000000000));

  // Floats are not shrunk to integers or to a smaller width: 1.5 as a double is cb 3f f8 and six
  // zero bytes, and 3.25f is ca 40 50 00 00.
  c["float64_0"] = Of(0.0);
  c["float64_1_5"] = Of(1.5);
  c["float64_neg_tiny"] = Of(-2.5e-300);
  c["float64_max"] = Of(std::numeric_limits<double>::max());
  c["float64_inf"] = Of(std::numeric_limits<double>::infinity());
  c["float32_3_25"] = Of(3.25f);
  c["float32_neg_max"] = Of(-std::numeric_limits<float>::max());
  c["bool_true"] = Of(true);
  c["bool_false"] = Of(false);

  // Lengths around each header change: 31 is the last to fit the one-byte header bf, 32 becomes d9
  // 20, 256 becomes da 01 00 and 65536 becomes db 00 01 00 00.
  for (size_t n : {0, 31, 32, 255, 256, 65535, 65536}) {
    c["str_" + std::to_string(n)] = Of(Pattern(n));
  }
  // The header counts bytes, not characters: these 9 characters take 14 bytes, so it is ae.
  c["str_utf8"] = Of(std::string("héllo, 世界"));
  // Nil is c0, whereas bin_0 below is c4 00; the two must stay distinct through decoding.
  c["bin_nil"] = Of(Bytes());
  // Binary data has no one-byte header, so the steps begin at 255 and 256.
  for (size_t n : {0, 255, 256, 65535, 65536}) {
    c["bin_" + std::to_string(n)] = Of(Bytes(Pattern(n)));
  }

  c["slice_nil"] = Of(Slice<std::string>());
  c["slice_empty"] = Of(Slice<std::string>::Empty());
  // The header grows at 16 elements, from 9f to dc 00 10, and again at 65536. The elements stay
  // below 100 and take one byte each, so slice_65536 is 5 + 65536 = 65541 bytes.
  for (size_t n : {15, 16, 65535, 65536}) {
    Slice<int64_t> s;
    for (size_t i = 0; i < n; ++i) s.push_back(int64_t(i % 100));
    c["slice_" + std::to_string(n)] = Of(s);
  }
  Slice<Slice<std::string>> nested = {{"a"}, {}, Slice<std::string>::Empty()};
  // Makes the middle element nil, so the three elements cover filled, nil and empty: 93 91 a1 61
  // c0 90.
  nested[1].SetNil();
  c["slice_nested"] = Of(nested);
  c["array_3"] = Of(std::array<int64_t, 3>{1, -1, 300});

  c["map_nil"] = Of(Map<std::string, int64_t>());
  c["map_empty"] = Of(Map<std::string, int64_t>::Empty());
  // Keys ascend by byte, so the capital comes first: B, a, ab, b, c.
  c["map_sorted"] =
      Of(Map<std::string, int64_t>{{"b", 2}, {"a", 1}, {"c", 3}, {"B", 0}, {"ab", 4}});
  for (int n : {15, 16}) {
    Map<std::string, int64_t> m;
    // The padding to two digits makes string order equal number order: k09 comes before k10. 16
    // entries are the first count that needs the longer map header.
    for (int i = 0; i < n; ++i) m[(i < 10 ? "k0" : "k") + std::to_string(i)] = i;
    c["map_" + std::to_string(n)] = Of(m);
  }
  // Integer keys ascend as numbers: -5, 3, 10, which gives 83 fb a1 6d 03 a1 78 0a a1 79.
  c["map_int_keys"] = Of(Map<int64_t, std::string>{{10, "y"}, {-5, "m"}, {3, "x"}});
  Map<std::string, Slice<std::string>> mn = {
      {"x", {}}, {"y", Slice<std::string>::Empty()}, {"z", {"1"}}};
  mn["x"].SetNil();
  c["map_nested"] = Of(mn);

  c["ptr_nil"] = Of(Ptr<int64_t>());
  // A pointer leaves no trace in the output; this is 07, the same as the bare integer.
  c["ptr_int"] = Of(Ptr<int64_t>::Make(7));
  Dynamic::Object obj = {{"k", Dynamic::Of(std::string("v"))}, {"j", Dynamic()}};
  // The decoder has no static element type to go by here, so what it picks for each element must
  // encode to the same bytes again.
  c["iface_list"] =
      Of(Slice<Dynamic>{Dynamic(), Dynamic::Of(true), Dynamic::Of(int64_t(-3)),
                        Dynamic::Of(uint64_t(200)), Dynamic::Of(1.5), Dynamic::Of(std::string("s")),
                        Dynamic::Of(Dynamic::List{Dynamic::Of(std::string("a")), Dynamic::Of(2.0)}),
                        Dynamic::Of(obj)});

  c["time_zero"] = Of(Time());
  c["time_epoch"] = Of(Time::Unix(0, 0));
  c["time_nanos"] = Of(Time::Unix(1700000000, 123456789));
  c["time_before_epoch"] = Of(Time::Unix(-1, 999999999));
  c["time_far"] = Of(Time::Unix(253402300799, 999999999));
  // The offset is not written, so the round trip compares the instant and cannot notice a lost
  // zone.
  c["time_offset"] = Of(Time::FromCivil(2024, 5, 6, 7, 8, 9, 10, 7200, Time::Zone::kFixed, ""));

  Outer o;
  o.Name = "outer";
  o.hidden = "never written";
  // One past what a signed byte can hold, so it takes two bytes: d1 ff 7f.
  o.Count = -129;
  o.Inner = {65536, "in"};
  o.PInner = Ptr<Inner>::Make({-1, ""});
  o.Tags = {"t1", "t2"};
  // The bytes do not name Inner, so decoding cannot restore that type. Its keys A and B already
  // ascend, so a map written in key order still gives the same bytes.
  o.Any = Dynamic::Of(Inner{1, "dyn"});
  o.When = Time::Unix(1, 2);
  o.Scores = {{"z", 0.25}, {"a", -1}};
  c["record_nested"] = Of(o);
  // With default values the keys are still written in full, as no field is dropped for being zero
  // or nil.
  c["record_zero"] = Of(Outer());
  c["analytics_zero"] = Of(AnalyticsRecord());
  return c;
}

TEST(MsgpackGolden, TableMatchesGoBytesAndRoundTrips) {
  std::map<std::string, Case> cases = Cases();
  std::set<std::string> golden_names;
  for (const auto& entry : std::filesystem::directory_iterator(Testdata() / "values")) {
    golden_names.insert(entry.path().stem().string());
  }
  std::set<std::string> case_names;
  for (const auto& [name, c] : cases) case_names.insert(name);
  // Compares in both directions: a case without a file and a file without a case both fail here.
  // It does not abort, so the values below are still checked.
  EXPECT_EQ(case_names, golden_names) << "the table and tools/msgpackgold differ";

  for (const auto& [name, c] : cases) {
    SCOPED_TRACE(name);
    std::string want = ReadFile(Testdata() / "values" / (name + ".bin"));
    std::string got;
    ASSERT_FALSE(c.encode(&got)) << name;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both strings, some of which
    // exceed 64 KiB.
    EXPECT_TRUE(got == want) << "encoding differs from the golden";
    std::string again;
    // Starts from the golden bytes and not from got, so decoding is tested even when the encoding
    // above differs.
    base::Error err = c.round_trip(want, &again);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_TRUE(again == want) << "decoding and encoding again changed the bytes";
  }
}

TEST(MsgpackGolden, AnalyticsRecordMatchesGoBytes) {
  std::string want = ReadFile(Testdata() / "analytics_record.bin");
  // Stops early with a clear cause if the file is missing or empty.
  ASSERT_FALSE(want.empty());
  std::string got;
  ASSERT_FALSE(Marshal(FullRecord(), &got));
  EXPECT_TRUE(got == want);
}

TEST(MsgpackGolden, AnalyticsRecordDecodesBack) {
  std::string data = ReadFile(Testdata() / "analytics_record.bin");
  AnalyticsRecord want = FullRecord();
  AnalyticsRecord got;
  base::Error err = Unmarshal(data, &got);
  ASSERT_FALSE(err) << err.Message();

  // The id is never in the bytes, so it keeps its default although FullRecord sets it.
  EXPECT_EQ(got.id, "");
  EXPECT_EQ(got.Method, want.Method);
  EXPECT_EQ(got.UserAgent, want.UserAgent);
  EXPECT_EQ(got.ContentLength, 70000);
  EXPECT_EQ(got.ResponseCode, -1);
  // Compares instants, because the zone set by Local is not part of the encoding.
  EXPECT_TRUE(got.TimeStamp.Equal(want.TimeStamp));
  EXPECT_EQ(got.TimeStamp.Nanosecond(), 123456789);
  EXPECT_TRUE(got.ExpireAt.Equal(want.ExpireAt));
  EXPECT_EQ(got.Geo.City.GeoNameID, 2950159u);
  EXPECT_EQ(got.Geo.City.Names, want.Geo.City.Names);
  EXPECT_EQ(got.Geo.Location.Latitude, 52.5244);
  EXPECT_EQ(got.Network.BytesIn, 4294967296);
  EXPECT_EQ(got.Latency.Upstream, 255);
  EXPECT_EQ(got.Tags, want.Tags);
  EXPECT_EQ(got.GraphQLStats.Types, want.GraphQLStats.Types);
  EXPECT_FALSE(got.GraphQLStats.Types["Customer"].IsNil());
  ASSERT_EQ(got.GraphQLStats.Errors.size(), 2u);
  const Slice<Dynamic>& path = got.GraphQLStats.Errors[0].Path;
  ASSERT_EQ(path.size(), 3u);
  ASSERT_NE(path[0].As<std::string>(), nullptr);
  EXPECT_EQ(*path[0].As<std::string>(), "order");
  // As yields null for another type, so this also proves that the 0.0 came back as a double and
  // guards the dereference below.
  ASSERT_NE(path[1].As<double>(), nullptr);
  EXPECT_EQ(*path[1].As<double>(), 0.0);
  EXPECT_TRUE(got.GraphQLStats.Errors[1].Path.IsNil());
  EXPECT_EQ(int64_t(got.GraphQLStats.OperationType), 1);
  EXPECT_TRUE(got.MCPStats.IsMCP);
  EXPECT_EQ(got.MCPStats.PrimitiveName, "get_weather");
  EXPECT_EQ(got.CollectionName, want.CollectionName);

  std::string again;
  ASSERT_FALSE(Marshal(got, &again));
  // Holds although got lacks the id, since that field is absent from both encodings.
  EXPECT_TRUE(again == data);
}

}  // namespace
}  // namespace norq::encoding::msgpack
