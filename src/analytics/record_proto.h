// The conversions between the times of an AnalyticsRecord and its protobuf
// message (analytics/proto): the only fields of the message that the
// service maps.
//
// A time's zone travels as its name only: "UTC", "Local", or the zone's
// name as the time carries it (its abbreviation for a time expressed in a
// database zone, "" for a fixed offset read from text, which loads back as
// UTC, as in Go).
//
// Thread-safety: functions over the caller's values; the zone database is
// read on every TimeStampFromProto.
#pragma once

#include "analytics/analytics_record.h"
#include "analytics/proto/analytics.pb.h"

namespace norq::analytics {

// Sets the message's TimeStamp and ExpireAt from the record's, and its
// TimeZone to the name of the zone of the record's TimeStamp.
void TimestampToProto(const AnalyticsRecord& record, normalproto::AnalyticsRecord* msg);

// Sets the record's TimeStamp and ExpireAt to the message's times in the
// zone its TimeZone names (a missing time reads as the Unix epoch). A zone
// that cannot be loaded is logged and changes nothing.
void TimeStampFromProto(AnalyticsRecord& record, const normalproto::AnalyticsRecord& msg);

}  // namespace norq::analytics
