// SetAggregateSettings: the aggregate writers' settings that both database
// stores take from the configuration, whichever writer's record holds them.
//
// Thread-safety: a pure function of its arguments.
#pragma once

#include "config/kesp_config.h"

namespace norq::storage::store {

// Sets the path tracking, ignored tag prefixes, tag-list threshold and
// per-minute switch of an aggregate writer's settings record.
template <class Conf>
void SetAggregateSettings(const config::KespConfig& cfg, Conf* conf) {
  conf->TrackAllPaths = cfg.TrackAllPaths;
  // A present ignore_tag_prefix_list wins even when it is empty.
  conf->IgnoreTagPrefixList =
      cfg.IgnoreTagPrefixList.IsNil() ? cfg.AggregatesIgnoreTags : cfg.IgnoreTagPrefixList;
  conf->ThresholdLenTagList = cfg.ThresholdLenTagList;
  conf->StoreAnalyticsPerMinute = cfg.StoreAnalyticsPerMinute;
}

}  // namespace norq::storage::store
