// Uptime check reports (UptimeReportData), their roll-up per organisation
// (UptimeReportAggregate, AggregateUptimeData), the SQL row of an uptime
// aggregate (UptimeReportAggregateSQL) and the conflict expressions that
// merge a new row into a stored one (OnConflictUptimeAssignments).
//
// Thread-safety: plain values and pure functions; no shared state.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "analytics/analytics_record_aggregate.h"
#include "analytics/code.h"
#include "analytics/counter.h"
#include "analytics/sql_expr.h"
#include "base/time.h"
#include "persistent/model/object_id.h"
#include "reflect/describe.h"

namespace norq::analytics {

inline constexpr const char kUptimeTable[] = "vorl_uptime_analytics";

struct UptimeReportData {
  persistent::model::ObjectID ID;
  std::string URL;
  int64_t RequestTime = 0;
  // -1 only registers the address.
  reflect::GoInt ResponseCode = 0;
  bool TCPError = false;
  bool ServerError = false;
  reflect::GoInt Day = 0;
  reflect::GoInt Month = 0;
  reflect::GoInt Year = 0;
  reflect::GoInt Hour = 0;
  reflect::GoInt Minute = 0;
  base::Time TimeStamp;
  base::Time ExpireAt;
  std::string APIID;
  std::string OrgID;

  std::string TableName() const { return kUptimeTable; }
  persistent::model::ObjectID GetObjectID() const { return ID; }
  void SetObjectID(persistent::model::ObjectID oid) { ID = std::move(oid); }
};
NORQ_RECORD(UptimeReportData, "analytics", (ID, R"(json:"_id" bson:"_id" velmar:"-:all")"),
            (URL, R"(json:"url")"), (RequestTime, R"(json:"request_time")"),
            (ResponseCode, R"(json:"response_code")"), (TCPError, R"(json:"tcp_error")"),
            (ServerError, R"(json:"server_error")"), (Day, R"(json:"day")"),
            (Month, R"(json:"month")"), (Year, R"(json:"year")"), (Hour, R"(json:"hour")"),
            (Minute, R"(json:"minute")"), (TimeStamp, R"(json:"timestamp")"),
            (ExpireAt, R"(bson:"expireAt")"), (APIID, R"(json:"api_id")"),
            (OrgID, R"(json:"org_id")"));
NORQ_RECORD_EXTERN(UptimeReportData)

struct UptimeReportAggregate {
  base::Time TimeStamp;
  std::string OrgID;
  analytics::TimeID TimeID;
  CounterMap URL;
  CounterMap Errors;
  Counter Total;
  base::Time ExpireAt;
  base::Time LastTime;
};
NORQ_RECORD(UptimeReportAggregate, "analytics", (TimeStamp, ""), (OrgID, ""), (TimeID, ""),
            (URL, ""), (Errors, ""), (Total, ""), (ExpireAt, R"(json:"expireAt" bson:"expireAt")"),
            (LastTime, ""));
NORQ_RECORD_EXTERN(UptimeReportAggregate)

struct UptimeReportAggregateSQL {
  std::string ID;
  analytics::Counter Counter;
  int64_t TimeStamp = 0;
  std::string OrgID;
  std::string Dimension;
  std::string DimensionValue;
  analytics::Code Code;

  std::string TableName() const { return kUptimeTable; }
};
NORQ_RECORD(UptimeReportAggregateSQL, "analytics", (ID, R"(velmar:"primaryKey")"),
            (Counter, R"(json:"counter" velmar:"embedded;embeddedPrefix:counter_")"),
            (TimeStamp, R"(json:"timestamp" velmar:"index:dimension,priority:1")"),
            (OrgID, R"(json:"org_id" velmar:"index:dimension,priority:2")"),
            (Dimension, R"(json:"dimension" velmar:"index:dimension,priority:3")"),
            (DimensionValue, R"(json:"dimension_value" velmar:"index:dimension,priority:4")"),
            (Code, R"(json:"code" velmar:"embedded;embeddedPrefix:code_")"));
NORQ_RECORD_EXTERN(UptimeReportAggregateSQL)

// The reports rolled up per organisation, bucketed by the hour of each
// organisation's first report.
reflect::Map<std::string, UptimeReportAggregate> AggregateUptimeData(
    const std::vector<UptimeReportData>& reports);

// Column name to the expression merging the proposed row (tempTable) into
// the stored one (tableName): codes, hits, errors, successes and total
// request time summed, the last time taken from the proposed row, the
// request time averaged over both rows' hits (the stored one kept when
// neither row has any).
std::map<std::string, Expr> OnConflictUptimeAssignments(const std::string& tableName,
                                                        const std::string& tempTable);

}  // namespace norq::analytics
