#include <functional>
#include <random>
#include <vector>

#include "analytics/ulvos/written_in_part.h"
#include "base/gofmt.h"
#include "config/snapshot.h"
#include "encoding/msgpack/encode.h"
#include "internal/storage/temporal/storage_manager.h"
#include "storage/analytics_intake.h"
#include "storage/db_loader.h"
#include "storage/package_log.h"
#include "storage/storage.h"
#include "storage/store/side_by_side.h"

namespace norq::storage {

namespace {

// A failed hybrid look-up or a disabled flag refuses the batch.
base::Error CheckHybrid(DataLoader& loader, const std::string& org_id) {
  bool hybrid = false;
  if (base::Error err = loader.IsOrgHybridEnabled(org_id, &hybrid)) {
    package_log.WithError(err).Error("Error getting hybrid status for organisation " + org_id);
    return base::New(std::string(kHybridStatusError));
  }
  if (!hybrid) {
    package_log.WithField("orgID", org_id)
        .Error("Organisation is not hybrid enabled and is still purging data");
    return base::New(std::string(kNotHybrid));
  }
  return {};
}

// The parsed batch of the caller's organisation, or the refusal. An empty
// batch after the checks (every record foreign or untimely) is no error:
// the drops were logged and there is nothing to write.
base::Error AcceptBatch(DataLoader& loader, std::string_view json, const std::string& caller_org,
                        const char* parse_message, store::AnalyticsBatch* records) {
  std::string org_id;
  if (base::Error err = getAnalyticsAndOrgID(json, records, &org_id)) {
    package_log.WithError(err).Error(parse_message);
    return base::New(std::string(kInvalidAnalytic));
  }
  keepCallersRecords(records, caller_org);
  if (records->empty()) return {};
  return CheckHybrid(loader, caller_org);
}

// The ready-made aggregate writes of one batch. A batch nothing of which
// went in is refused, so that the gateway knows its aggregates were not
// stored; one stored in part is answered as stored (a resent batch would
// be counted twice) and what was lost is logged.
class AggregateWrites {
 public:
  explicit AggregateWrites(const char* what) : what_(what) {}

  void Add(const base::Error& err) {
    if (!err || base::Is(err, analytics::ulvos::ErrWrittenInPart)) ++stored_;
    if (err) {
      ++lost_;
      last_ = err;
    }
  }
  bool AnyStored() const { return stored_ > 0; }

  base::Error Answer() const {
    if (lost_ == 0) return {};
    if (stored_ == 0) {
      return base::Wrap(std::string(kAnalyticsNotStored) + ": " + last_.Message(), {last_});
    }
    package_log.WithField("stored", int64_t(stored_))
        .WithField("lost", int64_t(lost_))
        .Error(base::Sprintf("%s were stored in part", what_));
    return {};
  }

 private:
  const char* what_;
  size_t stored_ = 0;
  // Writes that failed, whole or in part.
  size_t lost_ = 0;
  base::Error last_;
};

uint32_t RandomDigit() {
  thread_local std::minstd_rand engine{std::random_device{}()};
  return std::uniform_int_distribution<uint32_t>(0, 9)(engine);
}

}  // namespace

base::Error DBLoader::StoreAnalytics(std::string_view json, const std::string& caller_org) {
  store::AnalyticsBatch records;
  if (base::Error err =
          AcceptBatch(*this, json, caller_org, "error parsing analytic struct:", &records)) {
    return err;
  }
  if (records.empty()) return {};
  if (config::CurrentConfig()->ForwardAnalyticsToUlvo) {
    package_log.Info("Forwarding analytics to Vorl Ulvo");
    return ForwardAnalyticsToUlvo(records);
  }
  std::shared_ptr<store::Store> db = storeFor("analytics");
  if (!db) return base::New(std::string(kDBNotConnected));
  return writeAnalytics(*db, records);
}

std::shared_ptr<store::Store> DBLoader::storeFor(const char* what) const {
  std::shared_ptr<store::Store> db = Db.load();
  if (!db) package_log.Errorf("Could not store %s: %s", what, std::string(kDBNotConnected));
  return db;
}

base::Error DBLoader::writeAnalytics(store::Store& db, const store::AnalyticsBatch& records) {
  const std::shared_ptr<const config::KespConfig> cfg = config::CurrentConfig();
  const std::string type(db.GetType());
  // The raw, selective and aggregate writes have writers and tables of
  // their own: they run side by side, their log lines in this order.
  std::vector<std::function<base::Error()>> writes;
  writes.push_back([&] {
    base::Error raw = db.StoreAnalytics(records);
    if (raw) {
      package_log.WithError(raw).Error(base::Sprintf("Error writing Analytics to %v ", type));
    }
    return raw;
  });
  if (!cfg->DontStoreSelective) {
    writes.push_back([&] {
      package_log.Debugf("Trying to store Selective Analytics in %v storage", type);
      if (base::Error err = db.StoreSelectiveAnalytics(records)) {
        package_log.WithError(err).Error(
            base::Sprintf("Error writing Selective Analytics to %v ", type));
      }
      return base::Error();
    });
  }
  if (!cfg->DontStoreAggregates) {
    writes.push_back([&] {
      package_log.Debugf("Trying to store Aggregate Analytics in %v storage", type);
      base::Error aggregate = db.StoreAggregateAnalytics(records);
      if (aggregate) {
        package_log.WithError(aggregate).Error(
            base::Sprintf("Error writing Aggregate Analytics to %v ", type));
      }
      return aggregate;
    });
  }
  const std::vector<base::Error> results = store::RunSideBySide(writes);
  const base::Error& raw = results.front();
  const base::Error aggregate = cfg->DontStoreAggregates ? base::Error() : results.back();
  // The selective copy does not decide: its writer reports success for
  // what it could not write. A batch whose raw records or aggregates were
  // stored is answered as stored, since a resent batch would be counted
  // twice.
  if (!raw || (!cfg->DontStoreAggregates && !aggregate)) return {};
  // GCC 12 at -O2 warns falsely (-Warray-bounds) on + of a string made
  // from a constant; append builds the same string unwarned.
  return base::Wrap(std::string(kAnalyticsNotStored).append(": ") + raw.Message(),
                    {raw, aggregate});
}

base::Error DBLoader::StoreMCPAnalytics(std::string_view json, const std::string& caller_org) {
  store::AnalyticsBatch records;
  if (base::Error err =
          AcceptBatch(*this, json, caller_org, "error parsing MCP analytic struct:", &records)) {
    return err;
  }
  if (records.empty()) return {};
  if (config::CurrentConfig()->ForwardAnalyticsToUlvo) {
    package_log.Info("Forwarding MCP analytics to Vorl Ulvo");
    return ForwardAnalyticsToUlvo(records);
  }
  std::shared_ptr<store::Store> db = storeFor("MCP analytics");
  if (!db) return base::New(std::string(kDBNotConnected));
  base::Error err = db->StoreMCPAnalytics(records);
  if (err) {
    package_log.WithError(err).Error(
        base::Sprintf("Error writing MCP Analytics to %v", std::string(db->GetType())));
  }
  return err;
}

base::Error DBLoader::StoreAggregatedAnalytics(std::string_view json,
                                               const std::string& caller_org) {
  std::map<std::string, analytics::AnalyticsRecordAggregate> aggregates;
  if (ParseAggregatedAnalyticsData(json, &aggregates) || aggregates.empty()) return {};
  std::shared_ptr<store::Store> db = storeFor("aggregated analytics");
  if (!db) return base::New(std::string(kDBNotConnected));
  const base::Time now = base::Time::Now();
  AggregateWrites writes("Aggregated analytics");
  for (const auto& [org_id, aggregate] : aggregates) {
    if (org_id != caller_org) {
      package_log.WithField("orgID", org_id)
          .Warn("Dropping aggregated analytics of another organisation");
      continue;
    }
    if (!saneAnalyticsTime(aggregate.TimeStamp, now)) {
      package_log.WithField("orgID", org_id)
          .Warn("Dropping aggregated analytics with a time stamp out of range");
      continue;
    }
    bool hybrid = false;
    if (base::Error err = IsOrgHybridEnabled(org_id, &hybrid)) {
      package_log.WithError(err).Error("Error getting hybrid status for organisation " + org_id);
      if (writes.AnyStored()) return writes.Answer();
      return base::New(std::string(kHybridStatusError));
    }
    if (!hybrid) {
      package_log.WithField("orgID", org_id)
          .Error("Organisation is not hybrid enabled and is still purging data");
      continue;
    }
    base::Error err = db->StoreAlreadyAggregatedAnalytics(org_id, aggregate);
    if (err) {
      package_log.WithField("orgID", org_id)
          .WithField("error", err)
          .Error("Could not put analytics aggregated data into MongoDB");
    }
    writes.Add(err);
  }
  return writes.Answer();
}

base::Error DBLoader::StoreMCPAggregatedAnalytics(std::string_view json,
                                                  const std::string& caller_org) {
  std::map<std::string, analytics::MCPRecordAggregate> aggregates;
  if (ParseMCPAggregatedAnalyticsData(json, &aggregates) || aggregates.empty()) return {};
  std::shared_ptr<store::Store> db = storeFor("MCP aggregated analytics");
  if (!db) return base::New(std::string(kDBNotConnected));
  const base::Time now = base::Time::Now();
  AggregateWrites writes("MCP aggregated analytics");
  for (const auto& [api_id, aggregate] : aggregates) {
    const std::string& org_id = aggregate.AnalyticsRecordAggregate.OrgID;
    if (org_id.empty()) {
      package_log.WithField("apiID", api_id).Error("MCP aggregate missing OrgID");
      continue;
    }
    if (org_id != caller_org) {
      package_log.WithField("orgID", org_id)
          .Warn("Dropping MCP aggregated analytics of another organisation");
      continue;
    }
    if (!saneAnalyticsTime(aggregate.AnalyticsRecordAggregate.TimeStamp, now)) {
      package_log.WithField("orgID", org_id)
          .Warn("Dropping MCP aggregated analytics with a time stamp out of range");
      continue;
    }
    bool hybrid = false;
    if (base::Error err = IsOrgHybridEnabled(org_id, &hybrid)) {
      package_log.WithError(err).Error("Error getting hybrid status for organisation " + org_id);
      if (writes.AnyStored()) return writes.Answer();
      return base::New(std::string(kHybridStatusError));
    }
    if (!hybrid) {
      package_log.WithField("orgID", org_id).Error("Organisation is not hybrid enabled");
      continue;
    }
    base::Error err = db->StoreMCPAlreadyAggregatedAnalytics(api_id, aggregate);
    if (err) {
      package_log.WithField("apiID", api_id)
          .WithField("error", err)
          .Error("Could not store MCP aggregated analytics");
    }
    writes.Add(err);
  }
  return writes.Answer();
}

base::Error DBLoader::ForwardAnalyticsToUlvo(const store::AnalyticsBatch& records) {
  std::string list(kHandOffList);
  if (config::CurrentConfig()->EnableMultipleAnalyticsKeys) {
    list = base::Sprintf("%v_%v", list, RandomDigit());
  }
  size_t appended = 0;
  base::Error failed;
  for (const reflect::Dynamic& record : records) {
    std::string encoded;
    base::Error err =
        record.IsNil() ? base::New("nil analytics record")
                       : encoding::msgpack::AppendValue(&encoded, *record.Type(), record.Value());
    if (err) {
      package_log.Error("Error encoding analytics data: " + err.Message());
      continue;
    }
    if (base::Error aerr = AnalyticsStore->AppendBytesToList(list, encoded)) {
      package_log.Error("Error appending analytics data to Redis: " + aerr.Message());
      failed = aerr;
      continue;
    }
    ++appended;
  }
  // Records that went to the list are not refused: a resent batch would
  // hand them off twice.
  if (appended > 0 || !failed) return {};
  // GCC 12 at -O2 warns falsely (-Warray-bounds) on + of a string made
  // from a constant; append builds the same string unwarned.
  return base::Wrap(std::string(kAnalyticsNotHandedOff).append(": ") + failed.Message(), {failed});
}

}  // namespace norq::storage
