/*
 * Encodes an organisation's API definitions once and builds from these encodings the JSON lists
 * that requests ask for. newOrgAPISnapshot joins the classic encodings into one text, while an
 * encoding with its document is made when an answer first needs it. answer finds the APIs to show,
 * hands out the joined text when that is already the whole answer, and otherwise assembles a new
 * text and may keep it. Once built, a snapshot changes only in its run-once encodings, its byte
 * count and its kept answers, so many tasks can share it.
 */
#include "config/snapshot.h"
#include "encoding/json/encode.h"
#include "storage/org_cache_entries.h"
#include "storage/storage.h"

namespace norq::storage {

namespace {

// Finished answers kept per snapshot, by count and by bytes (a multiple of
// what the snapshot's own encodings hold, so that gateways sending many
// different tag lists cannot make it keep many copies of the organisation);
// request shapes beyond either are answered without being kept.
constexpr size_t kMaxSharedAnswers = 64;
constexpr size_t kSharedAnswerBytesPerEncodedByte = 2;

// The NUL before each tag keeps the tag list {"a","b"} apart from {"ab"}. Order matters: the same
// tags in another order make another key and are kept as a separate answer.
std::string AnswerKey(const Tags& tags, bool load_oas) {
  std::string key(1, load_oas ? '1' : '0');
  for (const std::string& tag : tags) {
    key.push_back('\0');
    key += tag;
  }
  return key;
}

}  // namespace

bool ownedByCaller(const std::string& client_id, const models::APIDefinition& api) {
  return OwnershipHandler && OwnershipHandler->IsOwnedAPIPtr(client_id, &api);
}

// A null list is treated as an empty one. A null element or a failed encoding returns an error and
// leaves *out null, so no partly built snapshot gets out.
base::Error newOrgAPISnapshot(std::shared_ptr<const store::APIDefinitionList> apis,
                              uint64_t generation, std::shared_ptr<const orgAPISnapshot>* out) {
  out->reset();
  auto snap = std::make_shared<orgAPISnapshot>();
  const size_t n = apis ? apis->size() : 0;
  snap->EncodedWithoutOAS.resize(n);
  snap->encodedWithOAS = std::make_unique<std::string[]>(n);
  // A once_flag can be neither copied nor moved, so these sit in a plain array and not in a
  // vector.
  snap->encodedWithOASOnce = std::make_unique<std::once_flag[]>(n);
  snap->encodedWithOASErr = std::make_unique<base::Error[]>(n);
  snap->Generation = generation;
  // Each encoding is written straight into the shared text; its place is
  // recorded and the views are taken once the text has stopped growing.
  auto all = std::make_shared<std::string>(1, '[');
  std::vector<std::pair<size_t, size_t>> places(n);
  std::string encoded;
  for (size_t i = 0; i < n; ++i) {
    const reflect::Ptr<models::APIDefinition>& api = (*apis)[i];
    if (!api) return base::New("nil API definition in org API snapshot");
    if (base::Error err = encoding::json::Marshal(api->APIDefinition, &encoded)) return err;
    if (i > 0) all->push_back(',');
    places[i] = {all->size(), encoded.size()};
    all->append(encoded);
  }
  all->push_back(']');
  // Shrinking may move the characters, so it has to come before the views are taken.
  all->shrink_to_fit();
  for (size_t i = 0; i < n; ++i) {
    snap->EncodedWithoutOAS[i] = std::string_view(*all).substr(places[i].first, places[i].second);
  }
  // Takes off the n - 1 commas and two brackets: three encodings of 10 bytes make a text of 34,
  // and 34 - 3 - 1 = 30.
  snap->encodedBytes = all->size() - n - 1;
  // Moves only the pointer; the characters stay where the views point, and the snapshot keeps them
  // alive.
  snap->allWithoutOAS = std::move(all);
  snap->APIs = apis ? std::move(apis) : std::make_shared<const store::APIDefinitionList>();
  *out = std::move(snap);
  return {};
}

// Ownership adds to the tag matches and does not narrow them: an API is listed when either test
// accepts it. Indexes come out ascending, so answers keep the list's order.
std::vector<size_t> filterAPIIndexes(const store::APIDefinitionList& apis, const Tags& tags,
                                     const std::string& client_id) {
  const bool ownership = config::CurrentConfig()->EnableOwnership;
  std::vector<size_t> indexes;
  indexes.reserve(apis.size());
  for (size_t i = 0; i < apis.size(); ++i) {
    if (tags.empty() && !ownership) {
      indexes.push_back(i);
      continue;
    }
    const models::APIDefinition& api = *apis[i];
    const bool tagged = api.ContainsTags(tags);
    const bool owned = ownership && ownedByCaller(client_id, api);
    if (tagged || owned) indexes.push_back(i);
  }
  return indexes;
}

base::Error orgAPISnapshot::encodedAPI(size_t i, bool load_oas, std::string_view* out) const {
  if (!load_oas) {
    *out = EncodedWithoutOAS[i];
    return {};
  }
  // Tasks that need the same encoding wait for the one making it. A failure is kept as well: each
  // later call returns the same error without trying again.
  std::call_once(encodedWithOASOnce[i], [&] {
    encodedWithOASErr[i] = encoding::json::Marshal(*(*APIs)[i], &encodedWithOAS[i]);
    encodedBytes += encodedWithOAS[i].size();
  });
  *out = encodedWithOAS[i];
  return encodedWithOASErr[i];
}

base::Error orgAPISnapshot::assembleJSON(const std::vector<size_t>& indexes, bool load_oas,
                                         std::string* out) const {
  out->clear();
  if (indexes.empty()) {
    *out = "[]";
    return {};
  }
  std::vector<std::string_view> parts(indexes.size());
  // Room for the commas and brackets: three parts need two commas and two brackets, 3 + 1 = 4.
  size_t size = indexes.size() + 1;
  for (size_t k = 0; k < indexes.size(); ++k) {
    // All parts are gathered before anything is written, so on an error out stays empty.
    if (base::Error err = encodedAPI(indexes[k], load_oas, &parts[k])) return err;
    size += parts[k].size();
  }
  out->reserve(size);
  out->push_back('[');
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out->push_back(',');
    out->append(parts[k]);
  }
  out->push_back(']');
  return {};
}

base::Error orgAPISnapshot::answer(const Tags& tags, const std::string& client_id, bool load_oas,
                                   SharedText* out) const {
  // With ownership on, what a caller sees depends on who it is.
  const bool per_caller = config::CurrentConfig()->EnableOwnership;
  const std::string key = per_caller ? std::string() : AnswerKey(tags, load_oas);
  if (!per_caller) {
    std::lock_guard lock(answersMu);
    if (auto it = answers.find(key); it != answers.end()) {
      *out = it->second;
      return {};
    }
  }
  const std::vector<size_t> indexes = filterAPIIndexes(*APIs, tags, client_id);
  // Every API in list order without documents: the shared text is that
  // answer already.
  const bool everything = !load_oas && !indexes.empty() && indexes.size() == APIs->size();
  SharedText text = allWithoutOAS;
  if (!everything) {
    auto assembled = std::make_shared<std::string>();
    if (base::Error err = assembleJSON(indexes, load_oas, assembled.get())) {
      out->reset();
      return err;
    }
    text = std::move(assembled);
  }
  *out = text;
  if (!per_caller) {
    std::lock_guard lock(answersMu);
    // Read after assembling, so encodings just made already raise the budget. With 1000 encoded
    // bytes it is 2000: after a kept answer of 1500, one of 600 is returned but not kept.
    const size_t budget = kSharedAnswerBytesPerEncodedByte * encodedBytes.load();
    // The lock was free during assembly, so two tasks may have built the same answer. emplace
    // keeps the first, and only that one is counted.
    if (answers.size() < kMaxSharedAnswers && answersBytes + text->size() <= budget &&
        answers.emplace(key, text).second) {
      answersBytes += text->size();
    }
  }
  return {};
}

}  // namespace norq::storage
