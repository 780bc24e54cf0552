// The merge of a record counter into the own dimensions of the GraphQL and
// MCP aggregates, and their flattened entries.
//
// Thread-safety: functions over the caller's values.
#pragma once

#include <string>
#include <vector>

#include "analytics/aggregate_update.h"
#include "analytics/counter.h"
#include "analytics/dimension.h"

namespace norq::analytics {

// Merges counter under key and sets the result's identifiers: Identifier
// the key, HumanIdentifier human.
inline Counter& MergeInto(CounterMap& map, const std::string& key, const Counter& counter,
                          const std::string& human) {
  auto [it, inserted] = map.Items().try_emplace(key);
  it->second = incrementOrSetUnit(counter, it->second);
  it->second->Identifier = key;
  it->second->HumanIdentifier = human;
  return *it->second;
}

// Appends (name, key) for every counter of map, setting its averages.
inline void AppendDimensions(std::vector<Dimension>* out, const char* name, CounterMap& map) {
  for (auto& [key, counter] : map) {
    if (!counter) continue;
    SetLatencyAverages(*counter);
    out->push_back({name, key, counter.get()});
  }
}

}  // namespace norq::analytics
