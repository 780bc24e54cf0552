/*
 * Decodes pushed analytics text into records or aggregates and filters the raw records. The array
 * parser walks its elements one at a time, tells current from legacy ones by their exact keys and
 * converts the legacy ones, so a batch holds a single record type. The aggregate parsers decode a
 * whole object at once and log a failure before returning it. Filtering is a separate step on an
 * already parsed batch, because parsing keeps records of any organisation and any time.
 */
#include "storage/analytics_intake.h"

#include "encoding/json/decode.h"
#include "encoding/json/object_members.h"
#include "models/legacy_analytics_record.h"
#include "reflect/map.h"
#include "reflect/slice.h"
#include "storage/db_loader.h"
#include "storage/package_log.h"

namespace norq::storage {

namespace {

namespace json = encoding::json;

// The text of a member value when it is a non-empty JSON string.
std::string StringMember(std::string_view raw) {
  // An empty view stands for a member that was not heard. A value of another type, such as 5,
  // fails to decode and counts as absent too, which lets the legacy member decide.
  std::string value;
  if (raw.empty() || json::Unmarshal(raw, &value)) return "";
  return value;
}

// Copies field by field, so a field added to both types also needs a line here; a field not copied
// keeps its default in the result.
analytics::AnalyticsRecord FromLegacy(const models::LegacyAnalyticsRecord& l) {
  analytics::AnalyticsRecord r;
  r.Method = l.Method;
  r.Host = l.Host;
  r.Path = l.Path;
  r.RawPath = l.RawPath;
  r.ContentLength = l.ContentLength;
  r.UserAgent = l.UserAgent;
  r.Day = l.Day;
  r.Month = int64_t(l.Month);
  r.Year = l.Year;
  r.Hour = l.Hour;
  r.ResponseCode = l.ResponseCode;
  r.APIKey = l.APIKey;
  r.TimeStamp = l.TimeStamp;
  r.APIVersion = l.APIVersion;
  r.APIName = l.APIName;
  r.APIID = l.APIID;
  r.OrgID = l.OrgID;
  r.OauthID = l.OauthID;
  r.RequestTime = l.RequestTime;
  r.RawRequest = l.RawRequest;
  r.RawResponse = l.RawResponse;
  r.IPAddress = l.IPAddress;
  r.Geo.Country.ISOCode = l.Geo.Country.ISOCode;
  r.Geo.City.GeoNameID = l.Geo.City.GeoNameID;
  r.Geo.City.Names = l.Geo.City.Names;
  r.Geo.Location.Latitude = l.Geo.Location.Latitude;
  r.Geo.Location.Longitude = l.Geo.Location.Longitude;
  r.Geo.Location.TimeZone = l.Geo.Location.TimeZone;
  r.Network.OpenConnections = l.Network.OpenConnections;
  r.Network.ClosedConnection = l.Network.ClosedConnection;
  r.Network.BytesIn = l.Network.BytesIn;
  r.Network.BytesOut = l.Network.BytesOut;
  r.Latency.Total = l.Latency.Total;
  r.Latency.Upstream = l.Latency.Upstream;
  r.Tags = l.Tags;
  r.Alias = l.Alias;
  r.TrackPath = l.TrackPath;
  r.ExpireAt = l.ExpireAt;
  r.ApiSchema = l.ApiSchema;
  return r;
}

}  // namespace

// The last element with an organisation names the batch, even one whose record is skipped. An
// error does not clear the outputs: [{"org_id":"o1","api_id":5}] leaves "o1" in org_id and still
// fails, as no record was kept.
base::Error getAnalyticsAndOrgID(std::string_view text, store::AnalyticsBatch* records,
                                 std::string* org_id) {
  records->clear();
  org_id->clear();
  // The kind of an element is told by its exact member names, which the
  // record's case-insensitive field match would hide ("ORG_ID" fills
  // OrgID yet makes no current record), so they are heard as the element
  // is decoded.
  std::string_view current, legacy;
  // The views point into the text being decoded and are not copied. A repeated key overwrites the
  // earlier view, so its last value counts.
  const json::MemberVisitor members = [&](std::string_view key, std::string_view value) {
    if (key == "org_id") {
      current = value;
    } else if (key == "OrgID") {
      legacy = value;
    }
  };
  // One record is reused for all elements: the decoder fills it, the element visitor moves it out
  // or discards it, then resets it.
  analytics::AnalyticsRecord record;
  const json::ElementVisitor element = [&](base::Error decoded, std::string_view raw) {
    if (decoded) {
      // A decoding that stopped early has not heard every member.
      current = legacy = {};
      json::ObjectMembers all(raw);
      std::string_view key, value;
      while (all.Next(&key, &value)) members(key, value);
    }
    // The organisation is noted before the decoding result is looked at, so an element with a bad
    // time stamp still names the batch while its record is left out.
    if (std::string org = StringMember(current); !org.empty()) {
      *org_id = std::move(org);
      if (!decoded) records->push_back(reflect::Dynamic::Of(std::move(record)));
    } else if (std::string legacy_org = StringMember(legacy); !legacy_org.empty()) {
      *org_id = std::move(legacy_org);
      // The first decoding used the current field names, so its result is ignored here and the raw
      // element is decoded again as the legacy type.
      models::LegacyAnalyticsRecord old;
      if (!json::Unmarshal(raw, &old)) records->push_back(reflect::Dynamic::Of(FromLegacy(old)));
    }
    // Needed after a failed decoding as well as after a move: otherwise a member missing from the
    // next element would keep this element's value, or its organisation.
    record = analytics::AnalyticsRecord();
    current = legacy = {};
  };
  // An error here concerns the text as a whole, such as an object in place of the array; a fault
  // within one element reaches the visitor instead.
  if (json::UnmarshalElements(text, reflect::TypeOf<reflect::Slice<analytics::AnalyticsRecord>>(),
                              &record, element, &members)) {
    return base::New(std::string(kInvalidAnalytic));
  }
  if (records->empty() || org_id->empty()) return base::New(std::string(kInvalidAnalytic));
  return {};
}

base::Error ParseAggregatedAnalyticsData(
    std::string_view text, std::map<std::string, analytics::AnalyticsRecordAggregate>* out) {
  // Cleared first and filled only after a complete decoding, so a failure leaves the map empty.
  out->clear();
  reflect::Map<std::string, analytics::AnalyticsRecordAggregate> decoded;
  if (base::Error err = json::Unmarshal(text, &decoded)) {
    package_log.WithError(err).Error("Failed to decode object");
    return err;
  }
  for (auto& [org, aggregate] : decoded) out->emplace(org, std::move(aggregate));
  return {};
}

// Works as the parser above, but the keys are APIs; the organisation is a member of each
// aggregate.
base::Error ParseMCPAggregatedAnalyticsData(
    std::string_view text, std::map<std::string, analytics::MCPRecordAggregate>* out) {
  out->clear();
  reflect::Map<std::string, analytics::MCPRecordAggregate> decoded;
  if (base::Error err = json::Unmarshal(text, &decoded)) {
    package_log.WithError(err).Error("Failed to decode MCP aggregate data");
    return err;
  }
  for (auto& [api, aggregate] : decoded) out->emplace(api, std::move(aggregate));
  return {};
}

// The year is taken in UTC: 2000-01-01T01:00:00+02:00 is still 1999 there and is refused. The
// upper limit itself passes, as Before is strict.
bool saneAnalyticsTime(const base::Time& t, const base::Time& now) {
  const int64_t year = t.UTC().Date().year;
  if (year < 2000 || year > 9999) return false;
  return !now.Add(store::kAnalyticsTimeLead).Before(t);
}

void keepCallersRecords(store::AnalyticsBatch* records, const std::string& caller_org) {
  // Read once, so all records of the batch are measured against the same instant.
  const base::Time now = base::Time::Now();
  size_t foreign = 0, untimely = 0;
  std::erase_if(*records, [&](const reflect::Dynamic& d) {
    const auto* r = d.As<analytics::AnalyticsRecord>();
    // An entry of another type counts as foreign. This test comes first, so a record that is both
    // foreign and untimely is counted once, as foreign.
    if (r == nullptr || r->OrgID != caller_org) {
      ++foreign;
      return true;
    }
    if (!saneAnalyticsTime(r->TimeStamp, now)) {
      ++untimely;
      return true;
    }
    return false;
  });
  if (foreign > 0) {
    package_log.WithField("orgID", caller_org)
        .WithField("dropped", int64_t(foreign))
        .Warn("Dropping analytics records of another organisation");
  }
  if (untimely > 0) {
    package_log.WithField("orgID", caller_org)
        .WithField("dropped", int64_t(untimely))
        .Warn("Dropping analytics records with a time stamp out of range");
  }
}

}  // namespace norq::storage
