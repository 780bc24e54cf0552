/*
 * Loads gateway configuration from MongoDB and passes analytics to as many as five writers.
 * Connect has to succeed first, because the loads and the system-stats calls go through the
 * PersistentStorage it sets and fail while that is null. InitUlvos then builds the writers from
 * the same configuration, leaving out those switched off. The loads fill a local result and hand
 * it over at the end, so a failure leaves the output empty. Ping and the system-stats calls use
 * the caller's context, the loads and analytics writes a CallContext of their own.
 */
#include "storage/store/mongo_store.h"

#include "analytics/analytics_record.h"
#include "analytics/analytics_record_aggregate.h"
#include "analytics/mcp_aggregate.h"
#include "analytics/ulvos/mongodb/mongo_aggregate_ulvo.h"
#include "analytics/ulvos/mongodb/mongo_conf.h"
#include "analytics/ulvos/mongodb/mongo_mcp_aggregate_ulvo.h"
#include "analytics/ulvos/mongodb/mongo_mcp_ulvo.h"
#include "analytics/ulvos/mongodb/mongo_selective_ulvo.h"
#include "analytics/ulvos/mongodb/mongo_ulvo.h"
#include "analytics/ulvos/written_in_part.h"
#include "base/gofmt.h"
#include "config/snapshot.h"
#include "models/policy.h"
#include "persistent/model/dbm.h"
#include "persistent/model/object_id.h"
#include "persistent/utils/no_rows.h"
#include "storage/store/aggregate_settings.h"
#include "storage/store/call_context.h"
#include "storage/store/convert_old_oas.h"
#include "storage/store/log.h"
#include "storage/store/populate_oas.h"
#include "storage/store/write_to_ulvos.h"

namespace norq::storage::store {

namespace {

namespace ulvos = analytics::ulvos;
using persistent::model::Any;
using persistent::model::DBM;
using reflect::Dynamic;

constexpr auto kConnectGuard = std::chrono::seconds(5);
constexpr char kIgnoringConnectionString[] = "mongo_url not empty, ignoring connection_string.";
constexpr char kSearching[] = "Searching in collection: ";

// A non-empty MongoURL wins over ConnectionString. Connect and InitUlvos both ask here, so the
// store and its writers are given the same address.
std::string ConnectionString(const config::AnalyticsConfig& a) {
  if (!a.MongoURL.empty()) {
    package_log.Debug(kIgnoringConnectionString);
    return a.MongoURL;
  }
  return a.ConnectionString;
}

}  // namespace

MongoStore::MongoStore(std::function<Clock::time_point()> now) : now_(std::move(now)) {}

MongoStore::~MongoStore() = default;

base::Error MongoStore::Connect() {
  const config::KespConfig cfg = config::GetConfig();
  const config::AnalyticsConfig& a = cfg.AnalyticsConfig;
  persistent::ClientOpts opts;
  opts.ConnectionString = ConnectionString(a);
  opts.UseSSL = a.MongoUseSSL;
  opts.SSLInsecureSkipVerify = a.MongoSSLInsecureSkipVerify;
  opts.SSLAllowInvalidHostnames = a.MongoSSLAllowInvalidHostnames;
  opts.SSLCAFile = a.MongoSSLCAFile;
  opts.SSLPEMKeyfile = a.MongoSSLPEMKeyfile;
  opts.SessionConsistency = a.MongoSessionConsistency;
  opts.DirectConnection = a.MongoDirectConnection;
  opts.Type = a.Driver;
  opts.ConnectionTimeout = 0;

  const Clock::time_point now = now_();
  // A default time_point means nothing was tried yet, so the first call passes whatever the clock
  // says. After an attempt at 100 s, a call at 104 s is refused and one at 105 s goes ahead, since
  // the comparison is strict.
  if (lastConnAttempt != Clock::time_point{} && now - lastConnAttempt < kConnectGuard) {
    return base::New(std::string(kConnectTooSoon));
  }
  // Stamped before dialling, so a failed attempt starts the wait as well. A refused call has
  // already returned and does not lengthen it.
  lastConnAttempt = now;
  package_log.Info(std::string("Connecting to MongoDB: ") + "[" +
                   GetBlurredURLs({opts.ConnectionString})[0] + "]");

  // Dialling fills a local pointer, so a failed reconnect leaves any earlier connection in place.
  std::shared_ptr<persistent::PersistentStorage> storage;
  if (base::Error err = persistent::NewPersistentStorage(opts, &storage)) {
    package_log.Error("Could not establish connection with MongoDB: " + err.Message());
    return err;
  }
  PersistentStorage = std::move(storage);
  package_log.Info("MongoDB connection established");
  return {};
}

base::Error MongoStore::Ping(const base::Context& ctx) {
  if (!PersistentStorage) return base::New(std::string(kNoConnection));
  return PersistentStorage->Ping(ctx);
}

// Fills one set of connection settings, then copies it into each writer's configuration; a setting
// added to base after a copy was taken does not reach that copy. With ForwardAnalyticsToUlvo set
// it returns before making any writer.
void MongoStore::InitUlvos() {
  const config::KespConfig cfg = config::GetConfig();
  if (cfg.ForwardAnalyticsToUlvo) return;
  package_log.Debug("ForwardAnalyticsToUlvo disabled, initialising mongo ulvos");

  const config::AnalyticsConfig& a = cfg.AnalyticsConfig;
  ulvos::mongodb::BaseMongoConf base;
  base.MongoURL = ConnectionString(a);
  base.MongoUseSSL = a.MongoUseSSL;
  base.MongoSSLInsecureSkipVerify = a.MongoSSLInsecureSkipVerify;
  base.MongoSSLAllowInvalidHostnames = a.MongoSSLAllowInvalidHostnames;
  base.MongoSSLCAFile = a.MongoSSLCAFile;
  base.MongoSSLPEMKeyfile = a.MongoSSLPEMKeyfile;
  base.OmitIndexCreation = cfg.OmitAnalyticsIndexCreation;
  base.MongoDriverType = a.Driver;

  ulvos::mongodb::MongoConf raw;
  raw.Base = base;
  raw.CollectionName = analytics::kDefaultAnalyticsTable;
  MakeWriter(&mongoUlvo, raw, "There was a problem initialising Mongo Ulvo.");

  ulvos::mongodb::MongoConf mcp;
  mcp.Base = base;
  mcp.CollectionName = "vorl_mcp_analytics";
  MakeWriter(&mcpUlvo, mcp, "There was a problem initialising MCP Mongo Ulvo.");

  if (!cfg.DontStoreSelective) {
    ulvos::mongodb::MongoSelectiveConf selective;
    selective.Base = base;
    MakeWriter(&selectiveUlvo, selective, "There was a problem initialising Mongo Selective Ulvo.");
  }
  // This switch covers both the ordinary and the MCP aggregate writer, so a writer that does not
  // depend on it has to be made above this line.
  if (cfg.DontStoreAggregates) return;

  ulvos::mongodb::MongoAggregateConf aggregate;
  aggregate.Base = base;
  aggregate.UseMixedCollection = true;
  SetAggregateSettings(cfg, &aggregate);
  aggregate.EnableAggregateSelfHealing = a.MongoEnableAggregateSelfHealing;
  aggregate.IgnoreAggregationsList = a.MongoIgnoreAggregations;
  MakeWriter(&aggregateUlvo, aggregate, "There was a problem initialising Mongo Aggregate Ulvo.");

  // Copied once the ordinary configuration is complete, so the MCP writer inherits its connection,
  // mixed-collection and SetAggregateSettings values. The two assignments below keep the
  // configured self-healing and ignore list from carrying over.
  ulvos::mongodb::MongoAggregateConf mcpAggregate = aggregate;
  mcpAggregate.EnableAggregateSelfHealing = false;
  mcpAggregate.IgnoreAggregationsList = reflect::Slice<std::string>();
  MakeWriter(&mcpAggregateUlvo, mcpAggregate,
             "There was a problem initialising MCP Mongo Aggregate Ulvo.");
}

// Queries one kind of API, OAS or classic; LoadAPIDefinitions calls it once for each. It uses
// PersistentStorage unchecked, so the caller must have tested it.
base::Error MongoStore::loadAPIPass(const base::Context& ctx, const std::string& org_id,
                                    const reflect::Slice<std::string>& tags, bool oas,
                                    APIDefinitionList* out) {
  DBM filter{{"active", Any(true)}, {"org_id", Any(org_id)}};
  // Asking for $ne true also finds records with no is_oas field at all, which a comparison with
  // false would miss.
  filter["is_oas"] = oas ? Any(true) : Any(DBM{{"$ne", Any(true)}});
  // Without tags, every active API of the organisation and kind matches. With tags "a" and "b", a
  // record carrying either one is enough.
  if (!tags.empty()) filter["tags"] = Any(DBM{{"$in", Any(tags)}});
  models::APIDefinition row;
  APIDefinitionList found = APIDefinitionList::Empty();
  if (base::Error err = PersistentStorage->Query(ctx, &row, &found, filter)) {
    package_log.Error("Could not find any API configs! " + err.Message());
    return persistent::utils::IsErrNoRows(err) ? ErrNotFound : err;
  }
  package_log.Info("APIs found: " + std::to_string(found.size()));
  *out = std::move(found);
  return {};
}

base::Error MongoStore::LoadAPIDefinitions(const std::string& org_id,
                                           const reflect::Slice<std::string>& tags,
                                           APIDefinitionList* out) {
  *out = APIDefinitionList();
  if (!PersistentStorage) return base::New(std::string(kNoConnection));
  // One deadline covers both passes and every later re-read. If the passes take 4 s, about 6 s are
  // left for all the re-reads together.
  const CallContext call;
  APIDefinitionList classic, oas;
  if (base::Error err = loadAPIPass(call.Get(), org_id, tags, false, &classic)) return err;
  if (base::Error err = loadAPIPass(call.Get(), org_id, tags, true, &oas)) return err;
  // Has to come before convertOldOAS, which skips records whose OAS is null.
  if (base::Error err = populateOASAll(oas)) return err;
  // Reads a record again by its object ID, into the older model. Capturing call by reference works
  // because convertOldOAS uses fetch before returning and does not keep it. Any error from here
  // reaches the caller as kRetrieveOldOAS, without its cause.
  auto fetch = [this, &call](const models::APIDefinition& api, models::OldApiDefinition* old) {
    models::OldApiDefinition row;
    return PersistentStorage->Query(call.Get(), &row, old, DBM{{"_id", Any(api.GetObjectID())}});
  };
  if (base::Error err = convertOldOAS(oas, fetch)) return err;
  // Classic definitions come first: with 3 classic and 2 OAS records, the OAS ones land at indexes
  // 3 and 4.
  APIDefinitionList all = APIDefinitionList::Empty();
  all.reserve(classic.size() + oas.size());
  for (auto& api : classic) all.push_back(std::move(api));
  for (auto& api : oas) all.push_back(std::move(api));
  *out = std::move(all);
  return {};
}

base::Error MongoStore::LoadPolicies(const std::string& org_id, PolicyList* out) {
  *out = PolicyList();
  if (!PersistentStorage) return base::New(std::string(kNoConnection));
  const CallContext call;
  package_log.Debug(std::string(kSearching) + std::string(models::kPolicyTable));
  models::Policy row;
  PolicyList found = PolicyList::Empty();
  DBM filter{{"active", Any(true)}, {"org_id", Any(org_id)}};
  if (base::Error err = PersistentStorage->Query(call.Get(), &row, &found, filter)) {
    package_log.Error("Could not find any policy configs! " + err.Message());
    return persistent::utils::IsErrNoRows(err) ? ErrNotFound : err;
  }
  package_log.Info("Policies found: " + std::to_string(found.size()));
  *out = std::move(found);
  return {};
}

// Having no client IdPs is a success with an empty list, where LoadPolicies answers ErrNotFound.
// That case is tested before the error log, so it leaves no error line.
base::Error MongoStore::LoadClientIdPs(const std::string& org_id, ClientIdPList* out) {
  *out = ClientIdPList::Empty();
  if (!PersistentStorage) return base::New(std::string(kNoConnection));
  const CallContext call;
  package_log.Debug(std::string(kSearching) + std::string(models::kClientIdPTable));
  models::ClientIdP row;
  ClientIdPList found = ClientIdPList::Empty();
  DBM filter{{"org_id", Any(org_id)}};
  if (base::Error err = PersistentStorage->Query(call.Get(), &row, &found, filter)) {
    if (persistent::utils::IsErrNoRows(err)) return {};
    package_log.Error("Could not find any client IdPs! " + err.Message());
    return err;
  }
  package_log.Info("Client IdPs found: " + std::to_string(found.size()));
  *out = std::move(found);
  return {};
}

// An unknown ID gives success with a null pointer, so callers have to check the pointer as well as
// the error. The organisation is part of the filter, so an ID belonging to another one is not
// found.
base::Error MongoStore::LoadClientIdP(const std::string& org_id, const std::string& client_idp_id,
                                      std::shared_ptr<models::ClientIdP>* out) {
  out->reset();
  if (!PersistentStorage) return base::New(std::string(kNoConnection));
  const CallContext call;
  models::ClientIdP row;
  auto found = std::make_shared<models::ClientIdP>();
  DBM filter{{"org_id", Any(org_id)}, {"client_idp_id", Any(client_idp_id)}};
  if (base::Error err = PersistentStorage->Query(call.Get(), &row, found.get(), filter)) {
    return persistent::utils::IsErrNoRows(err) ? base::Error() : err;
  }
  *out = std::move(found);
  return {};
}

// The filter holds the API ID alone, with no active flag, so an inactive API still resolves to its
// organisation.
base::Error MongoStore::GetOrgForAPI(const std::string& api_id, std::string* org_id) {
  org_id->clear();
  if (!PersistentStorage) return base::New(std::string(kNoConnection));
  const CallContext call;
  package_log.Debug(std::string(kSearching) + std::string(models::kAPIDefinitionTable));
  models::APIDefinition row, found;
  DBM filter{{"api_id", Any(api_id)}};
  if (base::Error err = PersistentStorage->Query(call.Get(), &row, &found, filter)) {
    return persistent::utils::IsErrNoRows(err) ? ErrNotFound : err;
  }
  *org_id = found.APIDefinition.OrgID;
  return {};
}

base::Error MongoStore::GetOrg(const std::string& org_id, std::shared_ptr<models::OrgData>* out) {
  out->reset();
  // Done before ObjectIDHex, which needs a well-formed value, and ahead of the connection check,
  // so a malformed ID gives kOrgIDNotObject even while the store is not connected.
  if (!persistent::model::IsObjectIDHex(org_id)) {
    package_log.Error("OrgID:" + org_id + " is not bson Object");
    return base::New(std::string(kOrgIDNotObject));
  }
  if (!PersistentStorage) return base::New(std::string(kNoConnection));
  const CallContext call;
  package_log.Debug(std::string(kSearching) + std::string(models::kOrgDataTable));
  models::OrgData row;
  auto found = std::make_shared<models::OrgData>();
  DBM filter{{"_id", Any(persistent::model::ObjectIDHex(org_id))}};
  if (base::Error err = PersistentStorage->Query(call.Get(), &row, found.get(), filter)) {
    package_log.Error("Could not find any org details! " + err.Message());
    return persistent::utils::IsErrNoRows(err) ? ErrNotFound : err;
  }
  *out = std::move(found);
  return {};
}

base::Error MongoStore::GetSystemStats(const base::Context& c,
                                       const models::SystemStatsEntity& entity,
                                       std::shared_ptr<models::SystemStats>* out) {
  out->reset();
  if (!PersistentStorage) return base::New(std::string(kNoConnection));
  models::SystemStats row;
  auto found = std::make_shared<models::SystemStats>();
  // Sorting by entry_date downwards with a limit of 1 picks the entity's newest record.
  DBM filter{
      {"entity", Any(std::string(entity))}, {"_sort", Any("-entry_date")}, {"_limit", Any(1)}};
  if (base::Error err = PersistentStorage->Query(c, &row, found.get(), filter)) {
    return persistent::utils::IsErrNoRows(err) ? ErrNotFound : err;
  }
  *out = std::move(found);
  return {};
}

// An empty Id means insert, any other means update. Both paths change the caller's object:
// LastUpdated is stamped, and an insert sets Id, so passing the same object again after a
// successful insert updates that row.
base::Error MongoStore::UpsertSystemStats(const base::Context& c, models::SystemStats* stats) {
  if (!PersistentStorage) return base::New(std::string(kNoConnection));
  stats->LastUpdated = base::Time::Now().UTC();
  if (!stats->Id.empty()) {
    // Without a query the driver selects the row by its own identifier and
    // leaves "_id" out of the update, which servers refuse to rewrite.
    if (base::Error err = PersistentStorage->Update(c, stats, {})) {
      package_log.Error("Could not find update stats " + err.Message());
      return err;
    }
    return {};
  }
  stats->Id = persistent::model::NewObjectID();
  if (base::Error err = PersistentStorage->Insert(c, {stats})) {
    package_log.Error("Could not insert stats " + err.Message());
    return err;
  }
  return {};
}

base::Error MongoStore::StoreAnalytics(const AnalyticsBatch& records) {
  const CallContext call;
  return WriteLogged(call.Get(), records, {mongoUlvo.get(), mcpUlvo.get()},
                     "MongoDB raw ulvo write failed");
}

base::Error MongoStore::StoreMCPAnalytics(const AnalyticsBatch& records) {
  const CallContext call;
  return WriteLogged(call.Get(), records, {mcpUlvo.get()}, "MongoDB MCP raw ulvo write failed");
}

base::Error MongoStore::StoreAggregateAnalytics(const AnalyticsBatch& records) {
  const CallContext call;
  return WriteLogged(call.Get(), records, {aggregateUlvo.get(), mcpAggregateUlvo.get()},
                     "MongoDB aggregate ulvo write failed");
}

base::Error MongoStore::StoreSelectiveAnalytics(const AnalyticsBatch& records) {
  const CallContext call;
  // A null writer is no error: the batch is dropped and the call reports success.
  if (!selectiveUlvo) return {};
  return selectiveUlvo->WriteData(call.Get(), records);
}

base::Error MongoStore::StoreAlreadyAggregatedAnalytics(
    const std::string& org_id, const analytics::AnalyticsRecordAggregate& aggregate) {
  const CallContext call;
  if (!aggregateUlvo) return {};
  // The org_id argument has to win over whatever OrgID the const aggregate carries, so both writes
  // use an adjusted copy.
  analytics::AnalyticsRecordAggregate copy = aggregate;
  copy.OrgID = org_id;
  if (base::Error err = aggregateUlvo->DoAggregatedWriting(call.Get(), copy, false)) {
    package_log.Error("Error while writing aggregated data to mongo: " + err.Message());
    return err;
  }
  // The organisation's copy went in: a refusal of the mixed one does not
  // make the aggregate unstored.
  if (base::Error err = aggregateUlvo->DoAggregatedWriting(call.Get(), copy, true)) {
    package_log.Error("Error while writing mixed aggregated data to mongo: " + err.Message());
    return analytics::ulvos::WrittenInPart(err);
  }
  return {};
}

// The API ID is not used; the aggregate is written as it stands. An error from the first write
// comes back as it is and the mixed write is not tried, while one from the second goes through
// WrittenInPart because the first copy is already stored.
base::Error MongoStore::StoreMCPAlreadyAggregatedAnalytics(
    const std::string&, const analytics::MCPRecordAggregate& aggregate) {
  const CallContext call;
  if (!mcpAggregateUlvo) return {};
  if (base::Error err = mcpAggregateUlvo->DoMCPAggregatedWriting(call.Get(), aggregate, false)) {
    package_log.Error("Error writing MCP aggregated data: " + err.Message());
    return err;
  }
  if (base::Error err = mcpAggregateUlvo->DoMCPAggregatedWriting(call.Get(), aggregate, true)) {
    package_log.Error("Error writing mixed MCP aggregated data: " + err.Message());
    return analytics::ulvos::WrittenInPart(err);
  }
  return {};
}

}  // namespace norq::storage::store
