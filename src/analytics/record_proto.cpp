/*
 * Copies a record's two times to and from its protobuf message. Seconds and nanoseconds carry the
 * instant, and one zone name, taken from TimeStamp alone, serves both, so ExpireAt comes back in
 * TimeStamp's zone whatever its own was.
 */
#include "analytics/record_proto.h"

#include "analytics/logger/log.h"
#include "analytics/zone_location.h"

namespace norq::analytics {

namespace {

void ToTimestamp(const base::Time& t, google::protobuf::Timestamp* ts) {
  ts->set_seconds(t.Unix());
  ts->set_nanos(t.Nanosecond());
}

std::string ZoneName(const base::Time& t) {
  switch (t.ZoneKind()) {
    case base::Time::Zone::kUTC:
      return "UTC";
    case base::Time::Zone::kLocal:
      return "Local";
    case base::Time::Zone::kFixed:
      break;
  }
  return t.ZoneName();
}

}  // namespace

void TimestampToProto(const AnalyticsRecord& record, normalproto::AnalyticsRecord* msg) {
  ToTimestamp(record.TimeStamp, msg->mutable_timestamp());
  ToTimestamp(record.ExpireAt, msg->mutable_expireat());
  msg->set_timezone(ZoneName(record.TimeStamp));
}

void TimeStampFromProto(AnalyticsRecord& record, const normalproto::AnalyticsRecord& msg) {
  ZoneLocation loc;
  // Loading comes before either assignment, so a zone name that fails leaves both of the record's
  // times as they were.
  if (base::Error err = ZoneLocation::Load(msg.timezone(), &loc)) {
    logger::Log().Error(err.Message());
    return;
  }
  record.TimeStamp = loc.In(base::Time::Unix(msg.timestamp().seconds(), msg.timestamp().nanos()));
  record.ExpireAt = loc.In(base::Time::Unix(msg.expireat().seconds(), msg.expireat().nanos()));
}

}  // namespace norq::analytics
