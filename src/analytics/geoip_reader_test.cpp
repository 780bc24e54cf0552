// GeoIP lookups on testdata/geoip_city_test.mmdb (made by
// testdata/make_geoip_db.pl).
#include "analytics/geoip_reader.h"

#include <gtest/gtest.h>

#include "analytics/analytics_record.h"
#include "analytics/testing_records_test.h"

namespace norq::analytics {
namespace {

class GeoIPTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed open is a fatal failure in SetUp, so GoogleTest skips the test body, which would
    // otherwise dereference a null reader_.
    ASSERT_FALSE(
        GeoIPReader::Open(std::string(NORQ_TESTDATA_DIR) + "/geoip_city_test.mmdb", &reader_));
  }
  std::unique_ptr<GeoIPReader> reader_;
};

TEST_F(GeoIPTest, LookupFillsEveryKeyPath) {
  std::optional<GeoData> geo;
  ASSERT_FALSE(GeoIPLookup("81.2.69.142", *reader_, &geo));
  ASSERT_TRUE(geo);
  EXPECT_EQ(geo->Country.ISOCode, "GB");
  EXPECT_EQ(geo->City.GeoNameID, 2643743u);
  EXPECT_EQ(geo->City.Names.size(), 2u);
  EXPECT_EQ(geo->City.Names["en"], "London");
  EXPECT_DOUBLE_EQ(geo->Location.Latitude, 51.5142);
  EXPECT_DOUBLE_EQ(geo->Location.Longitude, -0.0931);
  EXPECT_EQ(geo->Location.TimeZone, "Europe/London");

  // The same optional is reused, so the nil Names also show that nothing of the first result is
  // left over.
  ASSERT_FALSE(GeoIPLookup("2001:db8::1", *reader_, &geo));
  ASSERT_TRUE(geo);
  EXPECT_EQ(geo->Country.ISOCode, "NL");
  EXPECT_TRUE(geo->City.Names.IsNil());
}

TEST_F(GeoIPTest, LookupOutcomes) {
  struct Case {
    const char* ip;
    bool has_geo;
    const char* error;  // "" when none
  } cases[] = {
      {"", false, ""},
      {"192.0.2.1", true, ""},  // not in the database: an empty GeoData
      {"not-an-ip", false, R"(invalid IP address "not-an-ip")"},
      {"1.2.3.04", false, R"(invalid IP address "1.2.3.04")"},
      {"10.9.1.1", false, R"(geoIPDB lookup of "10.9.1.1" failed: )"},
  };
  for (const auto& c : cases) {
    std::optional<GeoData> geo;
    base::Error err = GeoIPLookup(c.ip, *reader_, &geo);
    if (*c.error) {
      ASSERT_TRUE(err) << c.ip;
      // Only the start is compared, because the text of a failed lookup goes on with the reader's
      // own message.
      EXPECT_EQ(err.Message().rfind(c.error, 0), 0u) << err.Message();
    } else {
      EXPECT_FALSE(err) << c.ip << ": " << err.Message();
    }
    // Checked for the failures too: an error must leave the optional empty.
    EXPECT_EQ(geo.has_value(), c.has_geo) << c.ip;
  }
  std::optional<GeoData> geo;
  // The length 13 keeps the embedded null: 11 characters of address, the null and the x.
  base::Error err = GeoIPLookup(std::string("81.2.69.142\0x", 13), *reader_, &geo);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), R"(invalid IP address "81.2.69.142\x00x")");
}

TEST_F(GeoIPTest, GetGeo) {
  testing::LogCapture capture;
  AnalyticsRecord r = testing::FullRecord();
  r.Geo = {};
  // With no reader, GetGeo leaves the record as it is and logs nothing; the empty address below is
  // just as silent.
  r.GetGeo("81.2.69.142", nullptr);
  EXPECT_EQ(r.Geo.Country.ISOCode, "");
  r.GetGeo("", reader_.get());
  EXPECT_TRUE(capture.Lines().empty());

  r.GetGeo("81.2.69.142", reader_.get());
  EXPECT_EQ(r.Geo.City.Names["en"], "London");
  EXPECT_TRUE(capture.Has("City: London"));
  EXPECT_TRUE(capture.Has("Lat: 51.5142"));
  EXPECT_TRUE(capture.Has("TZ: Europe/London"));

  // A failed lookup is logged and keeps the "GB" data of the lookup before it.
  r.GetGeo("bogus", reader_.get());
  EXPECT_EQ(r.Geo.Country.ISOCode, "GB");
  EXPECT_TRUE(capture.Has("GeoIP Failure (not recorded): invalid IP address"));

  // An address that the database lacks is a successful lookup of an empty GeoData, so it does
  // replace the earlier data.
  r.GetGeo("192.0.2.1", reader_.get());
  EXPECT_EQ(r.Geo.Country.ISOCode, "");
  EXPECT_TRUE(r.Geo.City.Names.IsNil());
}

TEST(GeoIPReaderTest, OpenMissingFile) {
  std::unique_ptr<GeoIPReader> r;
  EXPECT_TRUE(GeoIPReader::Open("/nonexistent/geo.mmdb", &r));
  // A failed open leaves the caller's pointer null.
  EXPECT_FALSE(r);
}

}  // namespace
}  // namespace norq::analytics
