/*
 * Runs record times through both conversions: instants to the nanosecond, zones with summer and
 * winter offsets, names that fail to load, and the name written for a local or fixed-offset time.
 * The zone cases depend on the time zone database that the loader reads.
 */
#include "analytics/record_proto.h"

#include <gtest/gtest.h>

#include "analytics/testing_records_test.h"
#include "analytics/zone_location.h"

namespace norq::analytics {
namespace {

TEST(RecordProtoTest, UTCRoundTripKeepsNanoseconds) {
  AnalyticsRecord r;
  r.TimeStamp = base::Time::Unix(1765795032, 123456789);
  // A single nanosecond would vanish under any rounding to microseconds or milliseconds.
  r.ExpireAt = base::Time::Unix(1767225600, 1);
  normalproto::AnalyticsRecord m;
  TimestampToProto(r, &m);
  EXPECT_EQ(m.timezone(), "UTC");
  EXPECT_EQ(m.timestamp().seconds(), 1765795032);
  EXPECT_EQ(m.timestamp().nanos(), 123456789);
  AnalyticsRecord back;
  TimeStampFromProto(back, m);
  EXPECT_EQ(back.TimeStamp, r.TimeStamp);
  EXPECT_EQ(back.ExpireAt, r.ExpireAt);
}

TEST(RecordProtoTest, Zones) {
  normalproto::AnalyticsRecord m;
  // One instant is read in every zone below: 12:00 UTC plus an offset of 7200 s gives 14:00 in
  // Berlin. The empty name reads as UTC.
  m.mutable_timestamp()->set_seconds(1751371200);  // 2025-07-01T12:00:00Z
  struct Case {
    const char* zone;
    int32_t offset;
    const char* text;
  } cases[] = {
      {"", 0, "2025-07-01 12:00:00 +0000 UTC"},
      {"UTC", 0, "2025-07-01 12:00:00 +0000 UTC"},
      {"Europe/Berlin", 7200, "2025-07-01 14:00:00 +0200 CEST"},
      {"America/New_York", -4 * 3600, "2025-07-01 08:00:00 -0400 EDT"},
      {"Asia/Kolkata", 19800, "2025-07-01 17:30:00 +0530 IST"},
  };
  for (const auto& c : cases) {
    m.set_timezone(c.zone);
    AnalyticsRecord r;
    TimeStampFromProto(r, m);
    EXPECT_EQ(r.TimeStamp.Offset(), c.offset) << c.zone;
    EXPECT_EQ(r.TimeStamp.String(), c.text) << c.zone;
    // A missing ExpireAt reads as the Unix epoch in the zone.
    EXPECT_EQ(r.ExpireAt.Unix(), 0) << c.zone;
  }
  m.set_timezone("Europe/Berlin");
  // The offset depends on the instant as well as the zone: in January Berlin is one hour ahead, so
  // 12:00 UTC gives 13:00.
  m.mutable_timestamp()->set_seconds(1735732800);  // 2025-01-01T12:00:00Z, winter
  AnalyticsRecord r;
  TimeStampFromProto(r, m);
  EXPECT_EQ(r.TimeStamp.String(), "2025-01-01 13:00:00 +0100 CET");
  m.set_timezone("Local");
  TimeStampFromProto(r, m);
  EXPECT_EQ(r.TimeStamp.ZoneKind(), base::Time::Zone::kLocal);
}

TEST(RecordProtoTest, UnknownZoneChangesNothing) {
  testing::LogCapture capture(::norq::logger::Level::kError);
  // The same record goes through every failing name, so a write by any of them would show in the
  // comparison with before.
  AnalyticsRecord r = testing::FullRecord();
  const base::Time before = r.TimeStamp;
  normalproto::AnalyticsRecord m;
  m.mutable_timestamp()->set_seconds(5);
  for (const char* zone : {"Nowhere/Special", "../etc/passwd", "/etc/localtime", "Europe"}) {
    m.set_timezone(zone);
    TimeStampFromProto(r, m);
    EXPECT_EQ(r.TimeStamp, before) << zone;
  }
  auto lines = capture.Lines();
  // One line for each failed load, in the order of the loop, so lines[1] belongs to the first
  // path-shaped name.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find("unknown time zone Nowhere/Special"), std::string::npos);
  EXPECT_NE(lines[1].find("time: invalid location name"), std::string::npos);
}

TEST(RecordProtoTest, ZoneNameOfTheRecordTime) {
  AnalyticsRecord r;
  normalproto::AnalyticsRecord m;
  r.TimeStamp = base::Time::Unix(0, 0).Local();
  TimestampToProto(r, &m);
  EXPECT_EQ(m.timezone(), "Local");
  r.TimeStamp = testing::FullRecord().TimeStamp;  // a fixed offset read from text
  TimestampToProto(r, &m);
  EXPECT_EQ(m.timezone(), "");
  // The record's ExpireAt was not set here, yet the message has one, because TimestampToProto
  // calls mutable_expireat regardless.
  EXPECT_TRUE(m.has_expireat());
}

}  // namespace
}  // namespace norq::analytics
