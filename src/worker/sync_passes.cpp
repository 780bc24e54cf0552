// The three passes of one replay: keys, certificates, OAuth clients. Each
// ends early on a read error or when the worker's context ends; none stops
// the orchestrator.
#include <map>
#include <memory>
#include <vector>

#include "config/snapshot.h"
#include "encoding/json/decode.h"
#include "internal/storage/temporal/synchronizer_storage.h"
#include "logger/logger.h"
#include "logger/mask.h"
#include "models/keys_cursor_pair.h"
#include "reflect/dynamic.h"
#include "worker/log.h"
#include "worker/sync_worker.h"

namespace norq::worker {
namespace {

using Cursor = std::shared_ptr<std::map<std::string, uint64_t>>;

// The text between the first sep and the next one (or the end); nullopt
// when there is no sep.
std::optional<std::string> SecondPart(const std::string& name, char sep) {
  // With "apikey-k2-extra" and '-', first is 6 and next is 9, so substr(7, 2) gives "k2". A
  // separator at the very end gives an empty string, not nullopt.
  const size_t first = name.find(sep);
  if (first == std::string::npos) return std::nullopt;
  const size_t next = name.find(sep, first + 1);
  return name.substr(first + 1, next == std::string::npos ? std::string::npos : next - first - 1);
}

// Whether the stored session is a JSON object whose "org_id" is org_id.
bool SessionOfOrg(const std::string& stored, const std::string& org_id) {
  reflect::Dynamic session;
  // Text that does not decode, a value that is not an object, and a missing or non-string org_id
  // all count as another organisation's session, so the caller skips the key instead of failing.
  if (encoding::json::Unmarshal(stored, &session)) return false;
  const auto* object = session.As<reflect::Dynamic::Object>();
  if (!object) return false;
  auto it = object->find("org_id");
  if (it == object->end()) return false;
  const std::string* org = it->second.As<std::string>();
  return org && *org == org_id;
}

// Cuts out part wherever it occurs: "raw-raw-c2" without "raw-" becomes "c2", because the search
// resumes at the cut, where the next match may now start. part must not be empty, or the search
// would match at the same place forever.
std::string RemoveAll(std::string text, const std::string& part) {
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) {
    text.erase(at, part.size());
  }
  return text;
}

}  // namespace

// Read anew at the start of each pass, so a changed batch size or pause applies from the next pass
// on, whereas warm-up, marker TTL and queue size stay as the constructor set them. The result
// always has maxBatchSize above zero, which the modulo in the certificate pass relies on.
SyncWorker::SyncParams SyncWorker::getSyncParams() {
  const config::SyncWorkerConfig cfg = config::GetConfig().SyncWorker;
  // A page size of zero or less would make every scan fail.
  return {cfg.MaxBatchSize > 0 ? cfg.MaxBatchSize : kDefaultBatchSize, cfg.TimeBetweenBatches};
}

// Scans page by page and reads each candidate's session to learn its organisation, since the key
// name does not carry it. The "finished correctly" line is logged only when the scan reached its
// end, not after an error or a cancelled context.
void SyncWorker::synchroniseKeysForOrg(const std::string& org_id, const std::string& group_id) {
  const SyncParams params = getSyncParams();
  const config::KespConfig cfg = config::GetConfig();
  const bool hashed = cfg.SyncWorker.HashKeys;
  log.Infof(
      "Starting keys sync worker for orgID: %v groupID %v - With values isHashedKeys: %v, "
      "maxBatchSize: %v, timeBetweenBatches: %v",
      org_id, group_id, hashed, params.maxBatchSize, params.timeBetweenBatches);
  Cursor cursor = std::make_shared<std::map<std::string, uint64_t>>();
  while (!ctx.IsDone()) {
    models::KeysCursorPair page;
    if (base::Error err =
            store->GetKeysWithOpts(ctx, "apikey", cursor, params.maxBatchSize, &page)) {
      log.Error("error getting keys:" + err.Message());
      return;
    }
    for (const std::string& name : page.Keys) {
      const std::string shown = logger::ShownKey(name, cfg.EnableKeyLogging);
      log.Debug("Sync worker got key:" + shown);
      // The text may stand anywhere in the name, not just at its start.
      if (name.find("apikey") == std::string::npos) continue;
      std::optional<std::string> key_id = SecondPart(name, '-');
      if (!key_id) continue;
      std::string stored;
      // A key that cannot be read, for instance because it expired since the scan, is skipped;
      // only a failed page read ends the pass.
      if (store->GetKey(name, &stored) || !SessionOfOrg(stored, org_id)) continue;
      // HashKeys changes just the event name; the fields are the same either way.
      replay(hashed ? "hashed_key_event.create" : "key_event.create", org_id, group_id,
             {{"Key", *key_id}, {"suppressReset", "1"}});
      log.Debug("Sync worker sent key:" + shown);
    }
    // Tested before the pause, so the last page is not followed by a wait.
    if (!page.Continue) {
      log.Infof("Sync APIKeys worker for orgID: %v and groupID: %v finished correctly", org_id,
                group_id);
      return;
    }
    // A page without a cursor leaves the previous one in use.
    if (page.Cursor) cursor = page.Cursor;
    pause(params.timeBetweenBatches);
  }
}

// Unlike the other two passes, this one reads its whole index list at once; the batch size only
// paces the sending.
void SyncWorker::synchroniseCertsForOrg(const std::string& org_id, const std::string& group_id) {
  const SyncParams params = getSyncParams();
  if (ctx.IsDone()) return;
  std::vector<std::string> certs;
  if (base::Error err = store->GetListRange("cert-" + org_id + "-index", 0, -1, &certs)) {
    log.Error("error getting certs:" + err.Message());
    return;
  }
  int64_t sent = 0;
  // Taken by value because the "raw-" prefix may be cut from it below.
  for (std::string cert : certs) {
    if (ctx.IsDone()) return;
    if (cert.find("raw") != std::string::npos) {
      cert = RemoveAll(std::move(cert), "raw-");
      log.Debug("relpaced raw in cert:" + cert);
    }
    replay("certificate_event.create", org_id, group_id, {{"certId", cert}});
    log.Debug("Sync worker sent cert:" + cert);
    // With maxBatchSize 2, the pause comes after the second, fourth and sixth certificate.
    if (++sent % params.maxBatchSize == 0) pause(params.timeBetweenBatches);
  }
  log.Infof("Sync Certs worker for orgID: %v and groupID: %v finished correctly", org_id, group_id);
}

// Works on two levels: the scan finds one index list per API, named with the API id, and each
// list's entries carry the client ids. Each entry gives one event that joins the two.
void SyncWorker::synchroniseOauthClientsForOrg(const std::string& org_id,
                                               const std::string& group_id) {
  const SyncParams params = getSyncParams();
  log.Infof(
      "Starting oauth clients sync worker for orgID: %v groupID %v - With values maxBatchSize: "
      "%v, timeBetweenBatches: %v",
      org_id, group_id, params.maxBatchSize, params.timeBetweenBatches);
  Cursor cursor = std::make_shared<std::map<std::string, uint64_t>>();
  models::KeysCursorPair page;
  do {
    if (ctx.IsDone()) return;
    // Cleared so that nothing from the previous page, Continue included, carries over into this
    // read.
    page = {};
    if (base::Error err = store->GetKeysWithOpts(ctx, "oauth-data.*.oauth-client-index." + org_id,
                                                 cursor, params.maxBatchSize, &page)) {
      log.Error("error getting keys:" + err.Message());
      return;
    }
    for (const std::string& index : page.Keys) {
      log.Debug("Sync worker got key:" + index);
      // "oauth-data.api1.oauth-client-index.<org>" gives "api1".
      std::optional<std::string> api_id = SecondPart(index, '.');
      if (!api_id) continue;
      std::vector<std::string> clients;
      // One unreadable list ends the whole pass, unlike an unreadable key in the keys pass.
      if (base::Error err = store->GetListRange(index, 0, -1, &clients)) {
        log.Error("error getting oauth clients:" + err.Message());
        return;
      }
      for (const std::string& entry : clients) {
        // "x.client1.y" and "x.client1" both give "client1"; an entry with no dot is skipped.
        std::optional<std::string> client_id = SecondPart(entry, '.');
        if (!client_id) continue;
        replay("oauth_client_event.create", org_id, group_id,
               {{"ClientId", *client_id}, {"ApiId", *api_id}});
        log.Debug("Sync worker sent oauth:" + entry);
      }
      log.Infof("key:%v", index);
    }
    if (page.Cursor) cursor = page.Cursor;
  } while (page.Continue);
  log.Infof("Sync oauth worker for orgID: %v and groupID: %v finished correctly", org_id, group_id);
}

}  // namespace norq::worker
