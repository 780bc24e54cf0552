/*
 * Runs SetAggregateSettings on both writers' settings records with the same configuration and
 * expects equal results, with the ignored prefixes varied by case.
 */
#include "storage/store/aggregate_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analytics/ulvos/mongodb/mongo_aggregate_ulvo.h"
#include "analytics/ulvos/sqldb/sql_aggregate_conf.h"

namespace norq::storage::store {
namespace {

using Tags = std::vector<std::string>;

// Copies into a plain vector for comparison, which makes a nil and an empty slice look alike.
Tags Of(const reflect::Slice<std::string>& s) { return Tags(s.begin(), s.end()); }

// Both stores' aggregate writers get the same four settings; an
// ignore_tag_prefix_list that is present replaces aggregates_ignore_tags,
// even when it is empty.
TEST(SetAggregateSettings, BothWritersTakeTheSameSettings) {
  struct Case {
    const char* name;
    // Tells an absent list from an empty one, which prefixList alone cannot express.
    bool prefixListPresent;
    Tags prefixList;
    Tags want;
  } cases[] = {
      {"absent prefix list", false, {}, {"old"}},
      {"empty prefix list", true, {}, {}},
      {"prefix list", true, {"new"}, {"new"}},
  };
  for (const Case& c : cases) {
    config::KespConfig cfg;
    cfg.TrackAllPaths = true;
    cfg.StoreAnalyticsPerMinute = true;
    cfg.ThresholdLenTagList = 7;
    // Set in every case, so "old" must appear only when the prefix list is absent.
    cfg.AggregatesIgnoreTags = reflect::Slice<std::string>{"old"};
    // Skipping the assignment leaves the field nil, and that is what selects the older setting.
    if (c.prefixListPresent) {
      cfg.IgnoreTagPrefixList = reflect::Slice<std::string>(c.prefixList);
    }
    analytics::ulvos::mongodb::MongoAggregateConf mongo;
    analytics::ulvos::sqldb::SQLAggregateUlvoConf sql;
    SetAggregateSettings(cfg, &mongo);
    SetAggregateSettings(cfg, &sql);
    EXPECT_EQ(Of(mongo.IgnoreTagPrefixList), c.want) << c.name;
    EXPECT_EQ(Of(sql.IgnoreTagPrefixList), c.want) << c.name;
    EXPECT_TRUE(mongo.TrackAllPaths && sql.TrackAllPaths) << c.name;
    EXPECT_TRUE(mongo.StoreAnalyticsPerMinute && sql.StoreAnalyticsPerMinute) << c.name;
    EXPECT_EQ(mongo.ThresholdLenTagList, 7) << c.name;
    EXPECT_EQ(sql.ThresholdLenTagList, 7) << c.name;
  }
}

}  // namespace
}  // namespace norq::storage::store
