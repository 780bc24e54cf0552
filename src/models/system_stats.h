// SystemStats: one UTC day's figures for one counted entity, kept by the
// node registry in "vorl_system_stats". EntryMonth ("2006-01") exists only
// in the stored document, never in JSON.
//
// Thread-safety: plain values.
#pragma once

#include <string>
#include <string_view>

#include "base/time.h"
#include "persistent/model/object_id.h"
#include "reflect/describe.h"

namespace norq::models {

inline constexpr std::string_view kSystemStatsTable = "vorl_system_stats";

// The counted entity: gateway groups or gateway nodes.
struct SystemStatsEntity : std::string {
  using std::string::string;
};
NORQ_NAMED(SystemStatsEntity, "models", "SystemStatsEntity");

inline constexpr std::string_view kDataplanesEntity = "dataplanes";
inline constexpr std::string_view kDataplanesGatewaysEntity = "dataplanes.gateways";

struct SystemStats {
  persistent::model::ObjectID Id;
  SystemStatsEntity Entity;
  base::Time EntryDate;
  std::string EntryMonth;
  base::Time LastUpdated;
  reflect::GoInt Max = 0;
  reflect::GoInt Min = 0;
  reflect::GoInt Avg = 0;
  reflect::GoInt MaxActive = 0;
  reflect::GoInt MinActive = 0;
  reflect::GoInt AvgActive = 0;

  std::string TableName() const { return std::string(kSystemStatsTable); }
  persistent::model::ObjectID GetObjectID() const { return Id; }
  void SetObjectID(const persistent::model::ObjectID& id) { Id = id; }
};
NORQ_RECORD(SystemStats, "models",
            (Id, R"(json:"id" bson:"_id,omitempty" velmar:"primaryKey;column:_id")"),
            (Entity, R"(json:"entity" bson:"entity")"),
            (EntryDate, R"(json:"entry_date" bson:"entry_date")"),
            (EntryMonth, R"(json:"-" bson:"entry_month")"),
            (LastUpdated, R"(json:"last_updated" bson:"last_updated")"),
            (Max, R"(json:"max" bson:"max")"), (Min, R"(json:"min" bson:"min")"),
            (Avg, R"(json:"avg" bson:"avg")"),
            (MaxActive, R"(json:"max_active" bson:"max_active")"),
            (MinActive, R"(json:"min_active" bson:"min_active")"),
            (AvgActive, R"(json:"avg_active" bson:"avg_active")"));
NORQ_RECORD_EXTERN(SystemStats)

}  // namespace norq::models
