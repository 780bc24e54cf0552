// The entries of the per-organisation data cache and the steps the answers
// are made of, shared by the files of the cache and their tests.
//
// An entry is immutable once stored, apart from its run-once encodings and
// the snapshot's memo of finished answers, which are filled under their own
// guards; entries are therefore shared by every request without copying.
//
// Thread-safety: every function may be called from any task at once.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/single_flight.h"
#include "models/api_definition.h"
#include "models/client_idp.h"
#include "storage/org_data_cache.h"
#include "storage/store/store.h"

namespace norq::storage {

// How often a read of a per-organisation entry loads it when each load
// finds that the organisation's generation moved on meanwhile.
inline constexpr int kCacheLoadAttempts = 3;

// One organisation's API definitions as loaded, with their encodings.
struct orgAPISnapshot {
  std::shared_ptr<const store::APIDefinitionList> APIs;
  // Each API's classic definition, a view into allWithoutOAS.
  std::vector<std::string_view> EncodedWithoutOAS;
  uint64_t Generation = 0;

  // The classic definitions in one text, the answer that shows every API
  // without its document: "[" + the encodings joined by commas + "]". The
  // answer is shared rather than assembled again, so the snapshot holds
  // the encodings once.
  SharedText allWithoutOAS;

  // API i's encoding: its classic definition, or with load_oas the whole
  // record's JSON, encoded on first use.
  base::Error encodedAPI(size_t i, bool load_oas, std::string_view* out) const;
  // "[" + the encodings of indexes joined by commas + "]".
  base::Error assembleJSON(const std::vector<size_t>& indexes, bool load_oas,
                           std::string* out) const;
  // The finished answer for one request shape, built once and shared;
  // answers that depend on the caller (ownership) are built every time.
  // Kept answers hold at most twice the bytes of the encodings the
  // snapshot holds: an answer beyond that is built and answered, not kept.
  base::Error answer(const Tags& tags, const std::string& client_id, bool load_oas,
                     SharedText* out) const;

  std::unique_ptr<std::string[]> encodedWithOAS;
  std::unique_ptr<std::once_flag[]> encodedWithOASOnce;
  std::unique_ptr<base::Error[]> encodedWithOASErr;
  // The bytes of EncodedWithoutOAS and of the encodings with OAS made so far.
  mutable std::atomic<size_t> encodedBytes{0};

  mutable std::mutex answersMu;
  mutable std::map<std::string, SharedText> answers;  // guarded by answersMu
  mutable size_t answersBytes = 0;                    // guarded by answersMu
};

struct orgPoliciesCacheEntry {
  std::shared_ptr<const store::PolicyList> Policies;
  uint64_t Generation = 0;

  base::Error jsonString(SharedText* out) const;

  mutable SharedText EncodedJSON;
  mutable base::Error encodedJSONErr;
  mutable std::once_flag encodedJSONOnce;
};

using IdPRef = std::shared_ptr<const models::ClientIdP>;
using APIRef = std::shared_ptr<const models::APIDefinition>;

// The generations an identity-provider answer is built under: the
// organisation's and its identity providers' own.
struct clientIdPGenerations {
  uint64_t Org = 0;
  uint64_t IdPs = 0;
  friend bool operator==(const clientIdPGenerations&, const clientIdPGenerations&) = default;
};

clientIdPGenerations currentClientIdPGenerations(const std::string& org_id);

struct clientIdPCacheEntry {
  std::shared_ptr<const store::ClientIdPList> IdPs;
  std::map<std::string, std::vector<IdPRef>> ByAPI;
  std::map<std::string, APIRef> IndexedAPIs;
  uint64_t Generation = 0;
  uint64_t IdPGeneration = 0;

  clientIdPGenerations generations() const { return {Generation, IdPGeneration}; }
};

// One load of an organisation's list from the master store, with the
// generations that were current when it began.
struct apiDefinitionsLoad {
  std::shared_ptr<const store::APIDefinitionList> APIs;
  uint64_t Generation = 0;
};
struct policiesLoad {
  std::shared_ptr<const store::PolicyList> Policies;
  uint64_t Generation = 0;
};
struct clientIdPsLoad {
  std::shared_ptr<const store::ClientIdPList> IdPs;
  clientIdPGenerations Generations;
};

// The master-store loader shares one load among every caller that arrives
// while it runs, so a caller that read the generation after a change could
// be handed a list read before it. Every list load of the cache goes
// through these instead, one at a time per organisation and kind, and says
// which generations it really began under; an entry or answer built from
// it carries those. The value is kept beside an error, as the loader keeps
// it.
base::Error loadAPIDefinitions(const std::string& org_id, apiDefinitionsLoad* out);
base::Error loadPolicies(const std::string& org_id, policiesLoad* out);
base::Error loadClientIdPs(const std::string& org_id, clientIdPsLoad* out);

std::string apisKey(const std::string& org_id);
std::string policiesKey(const std::string& org_id);
std::string idpsKey(const std::string& org_id);

base::Error newOrgAPISnapshot(std::shared_ptr<const store::APIDefinitionList> apis,
                              uint64_t generation, std::shared_ptr<const orgAPISnapshot>* out);
std::vector<size_t> filterAPIIndexes(const store::APIDefinitionList& apis, const Tags& tags,
                                     const std::string& client_id);
std::shared_ptr<const orgAPISnapshot> getCachedOrgAPISnapshot(const std::string& org_id);
base::Error getOrgAPISnapshot(const std::string& org_id,
                              std::shared_ptr<const orgAPISnapshot>* out);
std::shared_ptr<const clientIdPCacheEntry> newClientIdPEntry(
    std::shared_ptr<const store::ClientIdPList> idps, const orgAPISnapshot& snapshot,
    clientIdPGenerations generations);
std::vector<IdPRef> filterAndPruneClientIdPs(const clientIdPCacheEntry& entry, const Tags& tags,
                                             const std::string& client_id);
IdPRef filterTagAndOwnership(const models::ClientIdP& idp,
                             const std::map<std::string, APIRef>& apis, const Tags& tags,
                             const std::string& client_id);
bool isTableNotFoundErr(const base::Error& err);

// The ownership test of the filters: false without an ownership handler.
bool ownedByCaller(const std::string& client_id, const models::APIDefinition& api);

}  // namespace norq::storage
