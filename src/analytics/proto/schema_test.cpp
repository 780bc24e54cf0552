/*
 * Checks the registered schema and its messages: enum names, the defaults of unset messages,
 * message order and field counts, the gzip descriptor and a wire round trip. The cases share no
 * state; each reads the registered descriptors or fills messages of its own.
 */
#include "analytics/proto/schema.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace norq::analytics::proto {
namespace {

TEST(AnalyticsProtoTest, EnumStrings) {
  EXPECT_EQ(GraphQLOperationsString(2), "OPERATION_MUTATION");
  EXPECT_EQ(GraphQLOperationsString(0), "OPERATION_UNKNOWN");
  EXPECT_EQ(GraphQLOperationsString(9), "9");
}

// Getters of an unset submessage return its default instance, so the chains below need no presence
// checks; only has_expireat tells absent from zero.
TEST(AnalyticsProtoTest, MissingMessagesReadAsZero) {
  normalproto::AnalyticsRecord m;
  EXPECT_EQ(m.geo().city().geonameid(), 0u);
  EXPECT_TRUE(m.geo().city().names().empty());
  EXPECT_EQ(m.graphqlstats().operationtype(), normalproto::OPERATION_UNKNOWN);
  EXPECT_EQ(m.timestamp().seconds(), 0);
  EXPECT_FALSE(m.has_expireat());
  EXPECT_EQ(m.latency().upstream(), 0);
}

TEST(AnalyticsProtoTest, SchemaShape) {
  const auto* file = normalproto::AnalyticsRecord::descriptor()->file();
  EXPECT_EQ(file->name(), "analytics.proto");
  EXPECT_EQ(file->package(), "normalproto");
  const char* order[] = {"AnalyticsRecord", "Latency", "Country",      "City",
                         "Location",        "GeoData", "NetworkStats", "GraphQLStats",
                         "RepeatedFields",  "MCPStats"};
  // Fatal on a mismatch, because the loop below indexes ten message types without checking.
  ASSERT_EQ(file->message_type_count(), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(file->message_type(i)->name(), order[i]);
  EXPECT_EQ(normalproto::AnalyticsRecord::descriptor()->field_count(), 35);
  for (int i = 0; i < file->message_type_count(); ++i) {
    const auto* msg = file->message_type(i);
    for (int f = 0; f < msg->field_count(); ++f) {
      // Protobuf's default JSON name for a_b is aB, so a field with an underscore passes only if
      // the schema sets its JSON name explicitly.
      EXPECT_EQ(msg->field(f)->json_name(), msg->field(f)->name());
    }
  }
  EXPECT_TRUE(normalproto::City::descriptor()->FindFieldByName("Names")->is_map());
}

TEST(AnalyticsProtoTest, CompressedDescriptorInflatesToTheDescriptor) {
  const std::string& gz = file_analytics_proto_rawDescGZIP();
  // Equal addresses show that the second call reuses the first result.
  EXPECT_EQ(&gz, &file_analytics_proto_rawDescGZIP());
  // One inflate call must fit the whole descriptor into these 64 KiB; otherwise it would not
  // return Z_STREAM_END.
  std::string out(64 * 1024, '\0');
  z_stream zs{};
  ASSERT_EQ(inflateInit2(&zs, 16 + 15), Z_OK);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  zs.avail_in = static_cast<uInt>(gz.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  ASSERT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  inflateEnd(&zs);
  EXPECT_EQ(out, file_analytics_proto_rawDesc());
}

TEST(AnalyticsProtoTest, WireRoundTrip) {
  normalproto::AnalyticsRecord m;
  m.set_host("h");
  m.set_responsecode(-1);
  (*m.mutable_geo()->mutable_city()->mutable_names())["en"] = "London";
  (*m.mutable_graphqlstats()->mutable_types())["User"].add_fields("id");
  std::string wire;
  ASSERT_TRUE(m.SerializeToString(&wire));
  normalproto::AnalyticsRecord back;
  ASSERT_TRUE(back.ParseFromString(wire));
  EXPECT_EQ(back.responsecode(), -1);
  EXPECT_EQ(back.geo().city().names().at("en"), "London");
  EXPECT_EQ(back.graphqlstats().types().at("User").fields(0), "id");
}

}  // namespace
}  // namespace norq::analytics::proto
