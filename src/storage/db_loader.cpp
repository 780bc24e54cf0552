/*
 * Sends each call to the one master store held in Db, which stays null until Connect has picked a
 * store, connected it and published it. An operation loads Db once into a local pointer, so it
 * works on the same store to its end and keeps it alive. List loads pass through single-flight
 * groups keyed by organisation, while lookups by API or client IdP id go straight to the store.
 * The hybrid check tries ClientsCache before it joins a flight, so on a hit it needs no store at
 * all.
 */
#include "storage/db_loader.h"

#include <thread>

#include "base/backoff.h"
#include "base/gofmt.h"
#include "config/snapshot.h"
#include "logger/logger.h"
#include "runtime/blocking_region.h"
#include "storage/package_log.h"
#include "storage/storage.h"
#include "storage/store/dummy_store.h"
#include "storage/store/mongo_store.h"
#include "storage/store/sql_store.h"

namespace norq::storage {

// The match is exact and case-sensitive, so an empty string, "mysql" and "MONGO" all end at the
// MongoDB store. The store comes back unconnected.
base::Error NewStore(const std::string& type, std::shared_ptr<store::Store>* out) {
  out->reset();
  if (type == "dummy") {
    *out = std::make_shared<store::DummyStore>();
    return {};
  }
  if (type == "postgres") {
    *out = std::make_shared<store::SQLStore>();
    return {};
  }
  *out = std::make_shared<store::MongoStore>();
  return {};
}

DBLoader::DBLoader(std::shared_ptr<store::Store> db) { Db.store(std::move(db)); }

// Blocks the calling thread until the store accepts a connection. During the retries the store is
// held only in a local pointer, so on a first call other operations still find Db null.
void DBLoader::Connect() {
  const config::KespConfig cfg = config::GetConfig();
  std::shared_ptr<store::Store> db;
  if (base::Error err = NewStore(cfg.AnalyticsConfig.Type, &db)) {
    package_log.Fatal(err.Message());
    return;
  }
  // A MaxElapsedTime of zero puts no limit on the retries. Before randomisation the waits double
  // from 500 ms through 1, 2, 4 and 8 s, then stay at the 10 s cap.
  base::ExponentialBackOff backoff({.InitialInterval = 500 * base::kMillisecond,
                                    .MaxInterval = 10 * base::kSecond,
                                    .MaxElapsedTime = base::Duration(0),
                                    .RandomizationFactor = 0.5,
                                    .Multiplier = 2});
  while (base::Error err = db->Connect()) {
    const base::Duration wait = backoff.NextBackOff().value_or(10 * base::kSecond);
    runtime::BlockingRegion region;
    std::this_thread::sleep_for(wait.Chrono());
  }
  // Must come before the publication below: once Db is set, other threads can use the store at
  // once, without waiting for this step.
  db->InitUlvos();
  Db.store(std::move(db));
}

std::string DBLoader::DBType() const {
  std::shared_ptr<store::Store> db = Db.load();
  return db ? std::string(db->GetType()) : std::string();
}

base::Error DBLoader::GetOrgForAPI(const std::string& api_id, std::string* org_id) {
  std::shared_ptr<store::Store> db = Db.load();
  if (!db) return base::New(std::string(kDBNotConnected));
  package_log.Infof("Getting Org for API %v from %v storage", api_id, std::string(db->GetType()));
  return db->GetOrgForAPI(api_id, org_id);
}

base::Error DBLoader::LoadClientIdP(const std::string& org_id, const std::string& client_idp_id,
                                    std::shared_ptr<models::ClientIdP>* out) {
  std::shared_ptr<store::Store> db = Db.load();
  if (!db) return base::New(std::string(kDBNotConnected));
  package_log.Infof("Getting client IdP %v for org %v from %v storage", client_idp_id, org_id,
                    std::string(db->GetType()));
  return db->LoadClientIdP(org_id, client_idp_id, out);
}

base::Error DBLoader::LoadAPIDefinitions(const std::string& org_id,
                                         const reflect::Slice<std::string>& tags,
                                         std::shared_ptr<const store::APIDefinitionList>* out) {
  std::shared_ptr<store::Store> db = Db.load();
  if (!db) return base::New(std::string(kDBNotConnected));
  package_log.Infof("Getting API definitions for %v from %v storage", org_id,
                    std::string(db->GetType()));
  auto r = apisGroup.Do(org_id, [&] {
    store::APIDefinitionList list;
    base::Error err = db->LoadAPIDefinitions(org_id, tags, &list);
    return std::pair(std::move(list), err);
  });
  *out = r.value;
  return r.err;
}

base::Error DBLoader::LoadPolicies(const std::string& org_id,
                                   std::shared_ptr<const store::PolicyList>* out) {
  std::shared_ptr<store::Store> db = Db.load();
  if (!db) return base::New(std::string(kDBNotConnected));
  package_log.Infof("Getting policies for %v from %v storage", org_id, std::string(db->GetType()));
  // Loads for two organisations run independently, as the key differs. The flight's outcome goes
  // to out even when the load failed, so callers must check the error before they use the list.
  auto r = policiesGroup.Do(org_id, [&] {
    store::PolicyList list;
    base::Error err = db->LoadPolicies(org_id, &list);
    return std::pair(std::move(list), err);
  });
  *out = r.value;
  return r.err;
}

base::Error DBLoader::LoadClientIdPs(const std::string& org_id,
                                     std::shared_ptr<const store::ClientIdPList>* out) {
  std::shared_ptr<store::Store> db = Db.load();
  if (!db) return base::New(std::string(kDBNotConnected));
  package_log.Infof("Getting client IdPs for %v from %v storage", org_id,
                    std::string(db->GetType()));
  auto r = idpsGroup.Do(org_id, [&] {
    store::ClientIdPList list;
    base::Error err = db->LoadClientIdPs(org_id, &list);
    return std::pair(std::move(list), err);
  });
  *out = r.value;
  return r.err;
}

// An organisation that can't be found leaves enabled false and returns an error, which lets
// callers tell it from one that is found but not hybrid.
base::Error DBLoader::IsOrgHybridEnabled(const std::string& org_id, bool* enabled) {
  *enabled = false;
  // A cached organisation is answered without joining the flight: every
  // authenticated call asks, and the callers that join a flight wait with
  // their threads, so an organisation whose gateways call often would
  // otherwise hold a thread for each call that arrives while another reads
  // the cache.
  if (std::optional<std::any> hit = ClientsCache().Get(org_id)) {
    if (auto* org = std::any_cast<std::shared_ptr<const models::OrgData>>(&*hit)) {
      *enabled = (*org)->HybridEnabled;
      return {};
    }
  }
  auto r = orgGroup.Do(org_id, [&]() -> std::pair<bool, base::Error> {
    // Looks again because an earlier flight may have filled the cache between this caller's miss
    // above and the start of this flight; without it the store would be asked a second time.
    if (std::optional<std::any> hit = ClientsCache().Get(org_id)) {
      if (auto* org = std::any_cast<std::shared_ptr<const models::OrgData>>(&*hit)) {
        return {(*org)->HybridEnabled, {}};
      }
      package_log.Error("Failed to cast org data from cache");
    }
    std::shared_ptr<store::Store> db = Db.load();
    if (!db) return {false, base::New(std::string(kDBNotConnected))};
    package_log.Debugf("Getting Org %v from %v storage", org_id, std::string(db->GetType()));
    std::shared_ptr<models::OrgData> org;
    if (base::Error err = db->GetOrg(org_id, &org)) return {false, err};
    // The store may report success yet hand back no record. This return and the one for a failed
    // read come before the Set below, so a missing organisation is not cached.
    if (!org) return {false, store::ErrNotFound};
    // Detaches the cached record from the store's object. The entry must be a shared pointer to
    // const OrgData: any_cast matches exact types, so a pointer to non-const would be a miss on
    // every call.
    auto copy = std::make_shared<const models::OrgData>(*org);
    ClientsCache().Set(org_id, std::any(copy));
    return {copy->HybridEnabled, {}};
  });
  if (r.value) *enabled = *r.value;
  return r.err;
}

base::Error DBLoader::GetSystemStats(const base::Context& ctx,
                                     const models::SystemStatsEntity& entity,
                                     std::shared_ptr<models::SystemStats>* out) {
  // Cleared first, so a refusal before the store is reached leaves no earlier record in out.
  out->reset();
  std::shared_ptr<store::Store> db = Db.load();
  if (!db) return base::New(std::string(kDBNotConnected));
  base::Error err = db->GetSystemStats(ctx, entity, out);
  // The node registry, below the stores, knows a missing record by its own
  // error of the same text.
  return base::Is(err, store::ErrNotFound) ? node::ErrNotFound : err;
}

base::Error DBLoader::UpsertSystemStats(const base::Context& ctx, models::SystemStats* stats) {
  std::shared_ptr<store::Store> db = Db.load();
  if (!db) return base::New(std::string(kDBNotConnected));
  return db->UpsertSystemStats(ctx, stats);
}

base::Error DBLoader::Ping(const base::Context& ctx) {
  std::shared_ptr<store::Store> db = Db.load();
  if (!db) return base::New(std::string(kDBNotConnected));
  return db->Ping(ctx);
}

}  // namespace norq::storage
